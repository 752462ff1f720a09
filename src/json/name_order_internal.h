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
  if (n >= 8) return __builtin_bswap64(load_word(bytes + at));
  // The last n bytes of the name's last eight, when it has eight.
  if (size >= 8) return __builtin_bswap64(load_word(bytes + size - 8) >> (8 * (8 - n)));
  return __builtin_bswap64(load_part(bytes + at, n, false));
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
// shares cost one pass and no comparison. Small groups go to a comparison sort. With `scratch`
// (room for n keys) keys are dealt out from a copy, which is several times faster than moving them
// in place; without it the sort needs no memory beyond the keys.
inline void radix_sort_window(SortKey* keys, std::size_t n, unsigned p,
                              SortKey* scratch = nullptr) {
  constexpr std::size_t small = 48;
  for (;;) {
    if (p == 16 && std::all_of(keys, keys + n, [](const SortKey& k) { return k.length == 16; })) {
      // They all go on past the window and agree in it: the next window orders them.
      return;
    }
    if (n <= small || p == 16) {
      std::sort(keys, keys + n,
                [](const SortKey& a, const SortKey& b) { return window_before(a, b); });
      return;
    }
    std::size_t count[256] = {};
    for (std::size_t k = 0; k < n; ++k) ++count[window_byte(keys[k], p)];
    if (count[window_byte(keys[0], p)] == n) {
      // The bytes every key of the group shares are passed over in one sweep rather than a
      // counting pass each.
      std::uint64_t first = 0;
      std::uint64_t second = 0;
      for (std::size_t k = 0; k < n; ++k) {
        first |= keys[k].first ^ keys[0].first;
        second |= keys[k].second ^ keys[0].second;
      }
      const unsigned shared = first != 0 ? static_cast<unsigned>(std::countl_zero(first)) / 8
                              : second != 0
                                  ? 8 + static_cast<unsigned>(std::countl_zero(second)) / 8
                                  : 16;
      p = std::max(p + 1, shared);
      continue;
    }
    std::size_t start[256];
    std::size_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += count[b];
    }
    // Keys are dealt into their groups from a copy; without one they are moved in place, each
    // swapped straight to where its byte goes, so the sort needs no second array as large as the
    // keys (a document of many small keys would hold it at its peak). The order inside a group is
    // settled further down, by bytes and index.
    std::size_t next[256];
    std::memcpy(next, start, sizeof next);
    if (scratch != nullptr) {
      std::memcpy(scratch, keys, n * sizeof(SortKey));
      for (std::size_t k = 0; k < n; ++k) keys[next[window_byte(scratch[k], p)]++] = scratch[k];
    } else {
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
    }
    for (unsigned b = 0; b < 256; ++b) {
      if (count[b] > 1) radix_sort_window(keys + start[b], count[b], p + 1, scratch);
    }
    return;
  }
}

// Sorts keys whose two numbers hold their names' first sixteen bytes. Names that agree in the
// sixteen bytes of a window and go on past it are sorted again on the next sixteen only, among
// themselves: key paths share long beginnings ("Tenants:tenant-0"), and comparing whole names
// would go over those bytes again in every comparison. Windows are taken a level at a time.
//
// `name_of(index)` gives the name read at `index`; names read one after another are expected to lie
// one after another (as a text's members do), so when many keys need their next window it is read
// in that order rather than in sorted order, which for names read in no order would go all over
// them. `scratch`, when given, has room for n keys (see radix_sort_window).
template <class NameOf>
void sort_by_windows(SortKey* keys, std::size_t n, NameOf name_of, SortKey* scratch = nullptr) {
  for (std::size_t k = 0; k < n; ++k) {
    keys[k].length =
        static_cast<std::uint32_t>(std::min<std::size_t>(name_of(keys[k].index).size(), 16));
  }
  struct Run {
    std::size_t begin;
    std::size_t size;
  };
  std::vector<Run> runs{{0, n}};
  std::vector<Run> next;
  std::vector<std::uint32_t> place;  // where the key of each index is, while windows are read
  constexpr auto kNone = static_cast<std::uint32_t>(-1);
  for (std::size_t at = 16; !runs.empty(); at += 16) {
    next.clear();
    std::size_t refined = 0;
    for (const Run& run : runs) {
      SortKey* part = keys + run.begin;
      radix_sort_window(part, run.size, 0, scratch);
      for (std::size_t i = 0; i < run.size;) {
        std::size_t j = i + 1;
        while (j < run.size && part[j].first == part[i].first && part[j].second == part[i].second &&
               part[j].length == part[i].length) {
          ++j;
        }
        if (j - i > 1 && part[i].length == 16) {
          next.push_back({run.begin + i, j - i});
          refined += j - i;
        }
        i = j;
      }
    }
    const auto read_window = [&](SortKey& key, std::uint32_t index) {
      const std::string_view name = name_of(index);
      key.first = name_word(name.data(), name.size(), at);
      key.second = name_word(name.data(), name.size(), at + 8);
      key.length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size() - at, 16));
    };
    if (refined >= 4096 && refined >= n / 8) {
      if (place.empty()) {
        place.reserve(n);
        advise_huge_pages(place.data(), n * sizeof(std::uint32_t));
      }
      place.assign(n, kNone);
      for (const Run& run : next) {
        for (std::size_t k = run.begin; k < run.begin + run.size; ++k) {
          place[keys[k].index] = static_cast<std::uint32_t>(k);
        }
      }
      for (std::size_t index = 0; index < n; ++index) {
        if (place[index] != kNone) {
          read_window(keys[place[index]], static_cast<std::uint32_t>(index));
        }
      }
    } else {
      for (const Run& run : next) {
        for (std::size_t k = run.begin; k < run.begin + run.size; ++k) {
          read_window(keys[k], keys[k].index);
        }
      }
    }
    runs.swap(next);
  }
}

}  // namespace tarnwick::json::detail
