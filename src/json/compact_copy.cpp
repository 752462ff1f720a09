#include "json/compact_copy.h"

#include <algorithm>
#include <cstring>

#include "json/bytes_internal.h"
#include "json/huge_pages.h"
#include "json/name_order_internal.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace tarnwick::json {

bool CompactCopy::value(std::string_view text, std::size_t& index, std::size_t depth,
                        std::string& out) {
  return canonical_.copy(text, index, depth, out);
}

bool CompactCopy::any_order_object(std::string_view text, std::size_t& index, std::size_t depth,
                                   std::string& out, std::size_t& members) {
  // Offsets and sizes are kept in 32 bits, one of them a flag.
  if (text.size() >= kInOwnBuffer) return false;
  const auto blanks = [&](std::size_t& i) {
    while (i < text.size() && detail::is_blank(static_cast<unsigned char>(text[i]))) ++i;
  };
  std::size_t i = index;
  blanks(i);
  if (i >= text.size() || text[i] != '{' || depth >= max_depth) return false;
  ++i;
  members_.clear();
  keys_.clear();
  decoded_.clear();
  values_.clear();
  // Key-path members take some forty bytes of text or more: room for that many at once, in huge
  // pages; more grow the tables.
  const std::size_t expected = (text.size() - i) / 40;
  members_.reserve(expected);
  advise_huge_pages(members_.data(), members_.capacity() * sizeof(Member));
  keys_.reserve(expected);
  advise_huge_pages(keys_.data(), keys_.capacity() * sizeof(detail::SortKey));
  // Values written again are most often numbers, a few bytes each.
  values_.reserve((text.size() - i) / 8);
  advise_huge_pages(values_.data(), values_.capacity());
  // The bytes the members take in the reply, at most: the output is sized once.
  std::size_t bound = 2;
  blanks(i);
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      blanks(i);
      std::string_view raw;
      bool escaped = false;
      std::size_t end = i;
      if (!CanonicalScan::string(text, end, raw, escaped)) {
        // Escapes the writer does not write: the Reader's reading of the string.
        Scanner scanner(text.substr(i));
        if (!scanner.string(raw, escaped)) return false;
        end = i + scanner.offset();
      }
      i = end;
      Member m{static_cast<std::uint32_t>(raw.data() - text.data()),
               static_cast<std::uint32_t>(raw.size()), 0, 0};
      std::string_view name = raw;
      if (escaped) {
        const std::size_t at = decoded_.size();
        decoded_.append(unescape(raw));
        if (decoded_.size() >= kInOwnBuffer) return false;
        name = std::string_view(decoded_).substr(at);
        m.name = static_cast<std::uint32_t>(at);
        m.name_size = static_cast<std::uint32_t>(name.size()) | kInOwnBuffer;
        // Every byte may come out as a six-byte escape.
        bound += 6 * name.size() + 2;
      } else {
        bound += raw.size() + 2;
      }
      blanks(i);
      if (i >= text.size() || text[i] != ':') return false;
      ++i;
      blanks(i);
      // A value in the writer's form is left where it is; another is written again.
      const std::size_t start = i;
      const std::size_t written = values_.size();
      if (!canonical_.copy(text, i, depth + 1, values_)) return false;
      if (!canonical_.rewrote()) {
        // As it stands, without the blanks after it (no value ends in one).
        std::size_t end = i;
        while (detail::is_blank(static_cast<unsigned char>(text[end - 1]))) --end;
        values_.resize(written);
        m.value = static_cast<std::uint32_t>(start);
        m.value_size = static_cast<std::uint32_t>(end - start);
      } else {
        if (values_.size() >= kInOwnBuffer) return false;
        m.value = static_cast<std::uint32_t>(written);
        m.value_size = static_cast<std::uint32_t>(values_.size() - written) | kInOwnBuffer;
      }
      bound += (m.value_size & ~kInOwnBuffer) + 2;
      const auto k = static_cast<std::uint32_t>(members_.size());
      members_.push_back(m);
      keys_.push_back({detail::name_word(name.data(), name.size(), 0),
                       detail::name_word(name.data(), name.size(), 8), 0, k});
      blanks(i);
      if (i >= text.size()) return false;
      if (text[i] == '}') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;
      ++i;
    }
  }
  blanks(i);
  index = i;

  const auto name_of = [&](const Member& m) -> std::string_view {
    if (m.name_size & kInOwnBuffer) {
      return std::string_view(decoded_).substr(m.name, m.name_size & ~kInOwnBuffer);
    }
    return text.substr(m.name, m.name_size);
  };
  const std::size_t n = members_.size();
  // Keys are dealt out of a copy while that copy is small beside the document; the many keys of a
  // document of hundreds of megabytes are moved in place, which holds less at the peak for about
  // the same time (fresh memory costs as much as the faster moves save).
  constexpr std::size_t kMostKeysDealt = std::size_t{1} << 20;
  detail::SortKey* room = nullptr;
  if (n <= kMostKeysDealt) {
    sort_room_.reserve(n);
    advise_huge_pages(sort_room_.data(), n * sizeof(detail::SortKey));
    sort_room_.resize(n);
    room = sort_room_.data();
  }
  detail::sort_by_windows(
      keys_.data(), n, [&](std::uint32_t k) { return name_of(members_[k]); }, room);

  // Written in name order, which is not the order of the text: the members ahead are fetched
  // while one is copied.
  members = 0;
  constexpr std::size_t ahead = 16;
  const Member* table = members_.data();
  const detail::SortKey* keys = keys_.data();
  // Most members take a few dozen bytes: they are moved as one block of 64 where the text goes on
  // that far, the bytes past their end written over by what follows (the output has room past
  // its bound for that), rather than by a copy of their exact size.
  constexpr std::size_t kBlock = 64;
  const char* text_end = text.data() + text.size();
  const char* values_end = values_.data() + values_.size();
  const auto put = [&](char* to, const char* from, std::size_t size, const char* end) {
    if (size <= kBlock && static_cast<std::size_t>(end - from) >= kBlock) {
      std::memcpy(to, from, kBlock);
    } else {
      std::memcpy(to, from, size);
    }
    return to + size;
  };
  const std::size_t before = out.size();
  out.resize_and_overwrite(before + bound + kBlock, [&](char* buffer, std::size_t) {
    char* p = buffer + before;
    *p++ = '{';
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 4 * ahead < n) __builtin_prefetch(&table[keys[k + 4 * ahead].index]);
      if (k + ahead < n) {
        const Member& later = table[keys[k + ahead].index];
        if (!(later.name_size & kInOwnBuffer)) __builtin_prefetch(text.data() + later.name);
        if (!(later.value_size & kInOwnBuffer)) __builtin_prefetch(text.data() + later.value);
      }
      const Member& m = table[keys[k].index];
      // Of a repeated name the last read is kept: equal names are adjacent, in the order read.
      // Keys whose last windows differ hold different names; the others are compared whole.
      if (k + 1 < n) {
        const detail::SortKey& a = keys[k];
        const detail::SortKey& b = keys[k + 1];
        if (a.first == b.first && a.second == b.second && a.length == b.length &&
            name_of(m) == name_of(table[b.index])) {
          continue;
        }
      }
      if (members++ > 0) *p++ = ',';
      const std::uint32_t value_size = m.value_size & ~kInOwnBuffer;
      if (m.name_size & kInOwnBuffer) {
        scratch_.clear();
        append_string(scratch_, name_of(m));
        p = std::copy(scratch_.begin(), scratch_.end(), p);
        *p++ = ':';
      } else if (!(m.value_size & kInOwnBuffer) && m.value == m.name + m.name_size + 2) {
        // `"name":value` as the text holds it, in one copy.
        p = put(p, text.data() + m.name - 1, m.name_size + 3 + value_size, text_end);
        continue;
      } else {
        p = put(p, text.data() + m.name - 1, m.name_size + 2, text_end);
        *p++ = ':';
      }
      if (m.value_size & kInOwnBuffer) {
        p = put(p, values_.data() + m.value, value_size, values_end);
      } else {
        p = put(p, text.data() + m.value, value_size, text_end);
      }
    }
    *p++ = '}';
    return static_cast<std::size_t>(p - buffer);
  });
  return true;
}

CompactCopy::CompactCopy() = default;
CompactCopy::~CompactCopy() = default;

}  // namespace tarnwick::json
