#pragma once

// The window sort of member names that the fast reader and sort_names share (see name_order.h),
// and the loads of a name's bytes as numbers that it compares.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "json/bytes_internal.h"
#include "json/huge_pages.h"

namespace tarnwick::json::detail {

// The `n` (< 8) bytes at p the same way, zeros above them; `room` says that eight bytes may be read
// from p (the text goes on), which spares the byte loop.
inline std::uint64_t load_part(const char* p, std::size_t n, bool room) {
  if (n == 0) return 0;
  if (room) return load_word(p) & ((std::uint64_t{1} << (8 * n)) - 1);
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return word;
}

// Bytes [at, at + 8) of a name as a big-endian number, zeros past its end: numbers that compare as
// the names' bytes there do.
inline std::uint64_t name_word(const char* bytes, std::size_t size, std::size_t at) {
  if (size <= at) return 0;
  const std::size_t n = size - at;
  return __builtin_bswap64(n >= 8 ? load_word(bytes + at) : load_part(bytes + at, n, false));
}

// Members being sorted: sixteen bytes of a name as two numbers (its first sixteen, or the next
// sixteen while names that agree in those are told apart), how many of those bytes the name has,
// and where it was read. Names seldom agree in all sixteen, so the bytes themselves are rarely
// compared.
struct SortKey {
  std::uint64_t first;
  std::uint64_t second;
  std::uint32_t length;  // of the name's bytes the two numbers hold, at most 16
  std::uint32_t index;
};

// Byte order of the sixteen bytes the keys hold, then the shorter name (zeros stand for the bytes
// past a name's end, so a name that ends there sorts before any it is the start of), then the
// order read in.
inline bool window_before(const SortKey& a, const SortKey& b) {
  if (a.first != b.first) return a.first < b.first;
  if (a.second != b.second) return a.second < b.second;
  if (a.length != b.length) return a.length < b.length;
  return a.index < b.index;
}

// Byte `p` (0 to 15) of the sixteen the key holds.
inline unsigned window_byte(const SortKey& key, unsigned p) {
  const std::uint64_t word = p < 8 ? key.first : key.second;
  return static_cast<unsigned>(word >> (56 - 8 * (p % 8))) & 0xFF;
}

// Sorts keys[0, n) as window_before orders them, all of them agreeing in the window's bytes before
// `p`: most significant byte first, one counting pass per byte, so bytes that every key of a group
// shares cost one pass and no comparison. Small groups go to a comparison sort.
inline void radix_sort_window(SortKey* keys, std::size_t n, unsigned p) {
  constexpr std::size_t small = 48;
  for (;;) {
    if (n <= small || p == 16) {
      std::sort(keys, keys + n,
                [](const SortKey& a, const SortKey& b) { return window_before(a, b); });
      return;
    }
    std::size_t count[256] = {};
    for (std::size_t k = 0; k < n; ++k) ++count[window_byte(keys[k], p)];
    if (count[window_byte(keys[0], p)] == n) {
      ++p;
      continue;
    }
    std::size_t start[256];
    std::size_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += count[b];
    }
    // Keys are moved into their groups in place, each swapped straight to where its byte goes, so
    // the sort needs no second array as large as the keys (a document of many small keys would
    // hold it at its peak). The order inside a group is settled further down, by bytes and index.
    std::size_t next[256];
    std::memcpy(next, start, sizeof next);
    for (unsigned b = 0; b < 256; ++b) {
      const std::size_t end = start[b] + count[b];
      while (next[b] < end) {
        SortKey key = keys[next[b]];
        for (unsigned d = window_byte(key, p); d != b; d = window_byte(key, p)) {
          std::swap(key, keys[next[d]++]);
        }
        keys[next[b]++] = key;
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      if (count[b] > 1) radix_sort_window(keys + start[b], count[b], p + 1);
    }
    return;
  }
}

// Sorts keys whose two numbers hold their names' first sixteen bytes. Names that agree in the
// sixteen bytes of a window and go on past it are sorted again on the next sixteen only, among
// themselves: key paths share long beginnings ("Tenants:tenant-0"), and comparing whole names
// would go over those bytes again in every comparison.
template <class NameOf>
void sort_by_windows(SortKey* keys, std::size_t n, NameOf name_of) {
  for (std::size_t k = 0; k < n; ++k) {
    keys[k].length =
        static_cast<std::uint32_t>(std::min<std::size_t>(name_of(keys[k].index).size(), 16));
  }
  struct Run {
    std::size_t begin;
    std::size_t size;
    std::size_t at;  // where the window of this run's keys starts in their names
  };
  std::vector<Run> runs{{0, n, 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    SortKey* part = keys + run.begin;
    radix_sort_window(part, run.size, 0);
    for (std::size_t i = 0; i < run.size;) {
      std::size_t j = i + 1;
      while (j < run.size && part[j].first == part[i].first && part[j].second == part[i].second &&
             part[j].length == part[i].length) {
        ++j;
      }
      if (j - i > 1 && part[i].length == 16) {
        const std::size_t at = run.at + 16;
        for (std::size_t k = i; k < j; ++k) {
          const std::string_view name = name_of(part[k].index);
          part[k].first = name_word(name.data(), name.size(), at);
          part[k].second = name_word(name.data(), name.size(), at + 8);
          part[k].length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size() - at, 16));
        }
        runs.push_back({run.begin + i, j - i, at});
      }
      i = j;
    }
  }
}

}  // namespace tarnwick::json::detail
