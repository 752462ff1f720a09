// The fast reader: one pass over the text, arrays and objects built into one arena. Elements and
// members collect on two stacks of the reader while their container is open; at its closing
// bracket they are copied into the arena once, at their final size, and an object's members are
// sorted there (already sorted, the usual case, costs one comparison per member). Values on the
// stacks belong to the arena and are moved bit for bit, never through Value's own moves.

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "json/bytes_internal.h"
#include "json/name_order_internal.h"
#include "json/reader_internal.h"
#include "json/value_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::json::detail {

namespace {

// A stack of values moved bit for bit: no constructor, destructor or move of T ever runs on it.
template <class T>
class BitStack {
 public:
  BitStack() = default;
  BitStack(const BitStack&) = delete;
  BitStack& operator=(const BitStack&) = delete;
  ~BitStack() { std::free(data_); }

  std::size_t size() const { return size_; }
  T* at(std::size_t i) { return reinterpret_cast<T*>(data_ + i * sizeof(T)); }
  // A slot for one more item, to be written whole by the caller.
  T* push() {
    if (size_ == capacity_) grow();
    return at(size_++);
  }
  void pop_to(std::size_t size) { size_ = size; }

 private:
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    auto* data = static_cast<unsigned char*>(std::malloc(capacity * sizeof(T)));
    if (data == nullptr) throw std::bad_alloc();
    if (size_ != 0) std::memcpy(data, data_, size_ * sizeof(T));
    std::free(data_);
    data_ = data;
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

void copy_bits(void* to, const void* from, std::size_t bytes) { std::memcpy(to, from, bytes); }

// A name's first sixteen bytes as name_word() gives them.
struct NamePrefix {
  std::uint64_t first;
  std::uint64_t second;
};

// Byte order of names; among equal names, the order they were read in.
bool sorts_before(const SortKey& a, const SortKey& b, const Member* members) {
  if (a.first != b.first) return a.first < b.first;
  if (a.second != b.second) return a.second < b.second;
  const int c = members[a.index].first.compare(members[b.index].first);
  if (c != 0) return c < 0;
  return a.index < b.index;
}

// Sorts the members' keys by name, and keeps of a repeated name the key of the last read; answers
// how many are left, in keys[0, answer).
std::size_t sort_keys(SortKey* keys, std::size_t n, const Member* members) {
  if (n <= 16) {
    for (std::size_t i = 1; i < n; ++i) {
      const SortKey held = keys[i];
      std::size_t j = i;
      while (j > 0 && sorts_before(held, keys[j - 1], members)) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = held;
    }
  } else {
    sort_by_windows(keys, n,
                    [members](std::uint32_t k) -> std::string_view { return members[k].first; });
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n && members[keys[i].index].first == members[keys[i + 1].index].first) continue;
    keys[kept++] = keys[i];
  }
  return kept;
}

// The order of the members of an object of a few members: the read position of each member
// kept, in name order.
constexpr std::size_t shape_members = 16;
constexpr unsigned shape_bits = 6;
struct Shape {
  std::uint32_t size = 0;  // members read; 0 for a free slot
  std::uint32_t kept = 0;
  const char* names[shape_members];  // the names' bytes, in the order read
  std::uint8_t order[shape_members];
};
class FastReader {
 public:
  FastReader(std::string_view text, std::size_t index, Arena& arena)
      : p_(text.data() + index), end_(text.data() + text.size()), arena_(arena) {
    // A short text has few names: only as many slots are used (and cleared) as it could fill.
    const std::size_t rest = text.size() - index;
    known_key_mask_ =
        std::clamp<std::size_t>(std::bit_ceil(rest / 16 + 1), 64, known_key_slots) - 1;
    std::memset(known_keys_, 0, (known_key_mask_ + 1) * sizeof(KnownKey));
  }

  // One array or object.
  bool container(std::size_t depth, ValueBits& out) { return value(depth, out); }
  const char* position() const { return p_; }

 private:
  // Compact text has no blanks at all, indented text runs of them: the first test stays inline.
  void skip_blanks() {
    if (p_ != end_ && is_blank(static_cast<unsigned char>(*p_))) skip_blank_run();
  }

  void skip_blank_run() {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end_ - p_ >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i blanks =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, newline)),
                       _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_cmpeq_epi8(x, cr)));
      const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
      if (others != 0) {
        p_ += std::countr_zero(others);
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ != end_ && is_blank(static_cast<unsigned char>(*p_))) ++p_;
  }

  bool value(std::size_t depth, ValueBits& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth, out);
      case '[':
        return array(depth, out);
      case '"': {
        ++p_;
        char* bytes;
        std::size_t size;
        if (!string(bytes, size)) return false;
        out = Access::string_bits(bytes, size);
        return true;
      }
      case 't':
        if (end_ - p_ < 4 || std::memcmp(p_, "true", 4) != 0) return false;
        p_ += 4;
        out = Access::bits(true);
        return true;
      case 'f':
        if (end_ - p_ < 5 || std::memcmp(p_, "false", 5) != 0) return false;
        p_ += 5;
        out = Access::bits(false);
        return true;
      case 'n':
        if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
        p_ += 4;
        out = Access::bits(Kind::Null, 0);
        return true;
      default:
        return number(out);
    }
  }

  bool array(std::size_t depth, ValueBits& out) {
    if (depth >= max_depth) return false;
    ++p_;
    const std::size_t base = values_.size();
    skip_blanks();
    if (p_ == end_) return false;
    if (*p_ != ']') {
      for (;;) {
        ValueBits item;
        if (!value(depth + 1, item)) return false;
        copy_bits(values_.push(), &item, sizeof item);
        skip_blanks();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          skip_blanks();
          continue;
        }
        if (*p_ == ']') break;
        return false;
      }
    }
    ++p_;
    out = Access::array_bits(arena_, values_.at(base), values_.size() - base);
    values_.pop_to(base);
    return true;
  }

  bool object(std::size_t depth, ValueBits& out) {
    if (depth >= max_depth) return false;
    ++p_;
    const std::size_t base = members_.size();
    skip_blanks();
    if (p_ == end_) return false;
    if (*p_ != '}') {
      for (;;) {
        if (*p_ != '"') return false;
        ++p_;
        char* bytes;
        std::size_t size;
        NamePrefix prefix;
        if (!key(bytes, size, prefix)) return false;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_blanks();
        ValueBits item;
        if (!value(depth + 1, item)) return false;
        Member* m = members_.push();
        *prefixes_.push() = prefix;
        new (&m->first) String(bytes, size);
        copy_bits(&m->second, &item, sizeof item);
        skip_blanks();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          skip_blanks();
          if (p_ == end_) return false;
          continue;
        }
        if (*p_ == '}') break;
        return false;
      }
    }
    ++p_;
    const Member* members = members_.at(base);
    const NamePrefix* prefixes = prefixes_.at(base);
    const std::size_t n = members_.size() - base;
    std::size_t i = 1;
    while (i < n && in_order(prefixes[i - 1], prefixes[i], members[i - 1], members[i])) ++i;
    if (i >= n) {
      out = Access::object_bits(arena_, members, n);
    } else {
      // Out of order (or a name repeated): the members' order in the arena, then each member
      // copied to its place.
      const std::uint8_t* shaped = nullptr;
      std::size_t kept;
      Shape* shape = nullptr;
      if (n <= shape_members) {
        shape = &find_shape(members, n);
        if (shape->size == n) shaped = shape->order;
      }
      if (shaped == nullptr) {
        order_.resize(n);
        SortKey* keys = order_.data();
        for (std::size_t k = 0; k < n; ++k) {
          keys[k] = {prefixes[k].first, prefixes[k].second, 0, static_cast<std::uint32_t>(k)};
        }
        kept = sort_keys(keys, n, members);
        if (shape != nullptr) {
          shape->size = static_cast<std::uint32_t>(n);
          shape->kept = static_cast<std::uint32_t>(kept);
          for (std::size_t k = 0; k < n; ++k) shape->names[k] = members[k].first.data();
          for (std::size_t k = 0; k < kept; ++k) {
            shape->order[k] = static_cast<std::uint8_t>(keys[k].index);
          }
        }
        Member* sorted;
        out = Access::object_space(arena_, kept, sorted);
        for (std::size_t k = 0; k < kept; ++k) {
          copy_bits(sorted + k, members + keys[k].index, sizeof(Member));
        }
      } else {
        kept = shape->kept;
        Member* sorted;
        out = Access::object_space(arena_, kept, sorted);
        for (std::size_t k = 0; k < kept; ++k) {
          copy_bits(sorted + k, members + shaped[k], sizeof(Member));
        }
      }
    }
    members_.pop_to(base);
    prefixes_.pop_to(base);
    return true;
  }

  // The remembered shape of objects with these names in this order: one whose size is `n` when it
  // matches (its order is then this object's), else the slot to remember this one in, its size
  // cleared. A name seen again is stored once (see key()), so equal names are equal pointers,
  // and a few comparisons of pointers stand for sorting the members of every object of a shape
  // that has been sorted once. The hash only picks the slot: many shapes share one, so the names
  // themselves decide whether the slot holds this one.
  Shape& find_shape(const Member* members, std::size_t n) {
    constexpr std::uint64_t mix = 0xff51afd7ed558ccdULL;
    std::uint64_t hash = n;
    for (std::size_t k = 0; k < n; ++k) {
      hash = (hash ^ reinterpret_cast<std::uintptr_t>(members[k].first.data())) * mix;
    }
    Shape& shape = shapes_[hash >> (64 - shape_bits)];
    if (shape.size == n) {
      std::size_t k = 0;
      while (k < n && shape.names[k] == members[k].first.data()) ++k;
      if (k == n) return shape;
    }
    shape.size = 0;
    return shape;
  }

  // Whether two members are in strictly increasing order of name.
  static bool in_order(const NamePrefix& x, const NamePrefix& y, const Member& a, const Member& b) {
    if (x.first != y.first) return x.first < y.first;
    if (x.second != y.second) return x.second < y.second;
    return a.first < b.first;
  }

  // After the opening quote: the string's bytes, unescaped, in the arena; p_ after the closing
  // quote.
  bool string(char*& bytes, std::size_t& size) {
    const char* start = p_;
    p_ = find_special(p_, end_);
    if (p_ == end_) return false;
    if (*p_ != '"') {
      if (*p_ != '\\') return false;  // a control character
      // An escape: find the closing quote, then unescape the whole string.
      return escaped_string(start, bytes, size);
    }
    size = static_cast<std::size_t>(p_ - start);
    bytes = Access::string_space(arena_, size);
    std::memcpy(bytes, start, size);
    ++p_;
    return true;
  }

  // A member name, and its first sixteen bytes as two big-endian numbers (see name_word).
  // Documents repeat the same few names over and over, so a name seen recently shares the bytes
  // stored for it the first time.
  bool key(char*& bytes, std::size_t& size, NamePrefix& prefix) {
    const char* start = p_;
    p_ = find_special(p_, end_);
    if (p_ == end_) return false;
    if (*p_ != '"') {
      p_ = start;
      if (!string(bytes, size)) return false;
      prefix = {name_word(bytes, size, 0), name_word(bytes, size, 8)};
      return true;
    }
    size = static_cast<std::size_t>(p_ - start);
    ++p_;
    // The closing quote follows the name, so eight bytes from any of its bytes may be read when
    // the text holds eight more from there.
    const auto room = [this](const char* at) { return end_ - at >= 8; };
    const std::uint64_t first = size >= 8 ? load_word(start) : load_part(start, size, room(start));
    std::uint64_t second = 0;
    if (size > 8) {
      second = size >= 16 ? load_word(start + 8) : load_part(start + 8, size - 8, room(start + 8));
    }
    prefix = {__builtin_bswap64(first), __builtin_bswap64(second)};
    if (size > 64) {
      bytes = Access::string_space(arena_, size);
      std::memcpy(bytes, start, size);
      return true;
    }
    constexpr std::uint64_t mix = 0xff51afd7ed558ccdULL;
    std::uint64_t hash = (((0x9E3779B97F4A7C15ULL ^ size ^ first) * mix) ^ second) * mix;
    std::size_t i = 16;
    for (; i + 8 <= size; i += 8) hash = (hash ^ load_word(start + i)) * mix;
    if (i < size) hash = (hash ^ load_part(start + i, size - i, room(start + i))) * mix;
    KnownKey& known = known_keys_[(hash >> 54) & known_key_mask_];
    // Equal sizes and first sixteen bytes decide for names up to sixteen bytes long.
    if (known.size == size && known.first == first && known.second == second &&
        known.bytes != nullptr &&
        (size <= 16 || std::memcmp(known.bytes + 16, start + 16, size - 16) == 0)) {
      bytes = known.bytes;
      return true;
    }
    bytes = Access::string_space(arena_, size);
    std::memcpy(bytes, start, size);
    known = {bytes, size, first, second};
    return true;
  }

  // p_ at the first backslash of the string that starts at `start`.
  bool escaped_string(const char* start, char*& bytes, std::size_t& size) {
    for (;;) {
      p_ = find_special(p_, end_);
      if (p_ == end_) return false;
      if (*p_ == '"') break;
      if (*p_ != '\\') return false;
      if (end_ - p_ < 2) return false;
      p_ += 2;  // the escaped byte is checked below
    }
    const char* stop = p_;
    ++p_;
    // Unescaped, a string is never longer than its text.
    const auto raw = static_cast<std::size_t>(stop - start);
    const std::string_view raw_text(start, raw);
    bytes = Access::string_space(arena_, raw);
    char* out = bytes;
    const char* in = start;
    while (in != stop) {
#if defined(__SSE2__)
      // Runs without a backslash go sixteen bytes at a time. The output never gets ahead of the
      // input, so sixteen bytes stored at `out` stay inside the `raw` bytes reserved.
      const __m128i backslash = _mm_set1_epi8('\\');
      while (stop - in >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash)));
        if (mask != 0) {
          const unsigned plain = static_cast<unsigned>(std::countr_zero(mask));
          out += plain;
          in += plain;
          break;
        }
        out += 16;
        in += 16;
      }
      if (in == stop) break;
#endif
      if (*in != '\\') {
        *out++ = *in++;
        continue;
      }
      auto next = static_cast<std::size_t>(in + 1 - start);
      std::uint32_t cp = 0;
      if (decode_escape(raw_text, next, cp) != EscapeFault::None) return false;
      in = start + next;
      out = encode_utf8(out, cp);
    }
    size = static_cast<std::size_t>(out - bytes);
    *out = '\0';
    if (size >= huge_string) {
      const std::uint64_t n = size;
      std::memcpy(bytes - 8, &n, 8);
    }
    return true;
  }

  bool number(ValueBits& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    // The digits of the integer and fraction parts as one number while nineteen fit, and how many
    // of the fraction's are in it.
    std::uint64_t significand = 0;
    std::size_t digits = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) return false;
    } else if (*p_ >= '1' && *p_ <= '9') {
      const char* first = p_;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) {
        significand = significand * 10 + static_cast<unsigned>(*p_ - '0');
        ++p_;
      }
      // Nineteen digits always fit; twenty fit when the value did not wrap.
      digits = static_cast<std::size_t>(p_ - first);
      if (digits > 20) {
        fits = false;
      } else if (digits == 20) {
        fits = first[0] == '1' && significand >= 10'000'000'000'000'000'000ULL;
      }
    } else {
      return false;
    }
    if (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E')) {
      if (fits) {
        if (!negative) {
          out = Access::bits(Kind::Unsigned, significand);
          return true;
        }
        // -0 has no integer form and stays a double, keeping its sign.
        if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
          out = Access::bits(Kind::Signed, ~significand + 1);
          return true;
        }
      }
      return number_text(start, out);
    }
    std::int64_t scale = 0;  // the value is significand × 10^scale while `exact`
    bool exact = digits <= 19;
    if (*p_ == '.') {
      ++p_;
      const char* first = p_;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) {
        if (digits < 19) {
          significand = significand * 10 + static_cast<unsigned>(*p_ - '0');
          if (significand != 0) ++digits;
          --scale;
        } else {
          exact = false;
        }
        ++p_;
      }
      if (p_ == first) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool minus = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) minus = *p_++ == '-';
      const char* first = p_;
      std::int64_t exponent = 0;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) {
        if (exponent < 1'000'000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (p_ == first) return false;
      scale += minus ? -exponent : exponent;
    }
    // Both the significand (below 2^53) and the power of ten (up to 10^22) are doubles exactly, so
    // one multiplication or division rounds the value correctly.
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exact && significand <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double d = static_cast<double>(significand);
      d = scale < 0 ? d / powers[-scale] : d * powers[scale];
      out = Access::bits(negative ? -d : d);
      return true;
    }
    return number_text(start, out);
  }

  // A number already checked from `start` to p_ that needs the general conversion.
  bool number_text(const char* start, ValueBits& out) {
    double d = 0.0;
    const auto [end, ec] = std::from_chars(start, p_, d);
    if (ec != std::errc() || end != p_ || !std::isfinite(d)) return false;
    out = Access::bits(d);
    return true;
  }

  const char* p_;
  const char* end_;
  Arena& arena_;
  BitStack<Value> values_;
  BitStack<Member> members_;
  BitStack<NamePrefix> prefixes_;  // of each member's name on members_
  std::vector<SortKey> order_;

  Shape shapes_[std::size_t{1} << shape_bits];  // see find_shape()

  struct KnownKey {
    char* bytes;
    std::size_t size;
    std::uint64_t first;  // the name's first sixteen bytes as load_word() reads them
    std::uint64_t second;
  };
  static constexpr std::size_t known_key_slots = 1024;
  std::size_t known_key_mask_;
  KnownKey known_keys_[known_key_slots];  // the first known_key_mask_ + 1 in use
};

}  // namespace

std::optional<Value> read_fast(std::string_view text, std::size_t& index, std::size_t depth) {
  if (index >= text.size() || (text[index] != '[' && text[index] != '{')) return std::nullopt;
  // The first blocks are sized for a tree the size of the rest of the text, so a document
  // usually needs one block of each region.
  const std::size_t rest = text.size() - index;
  Arena* arena = Arena::create(2 * rest, rest / 3);
  FastReader reader(text, index, *arena);
  ValueBits root;
  if (!reader.container(depth, root)) {
    arena->release();
    return std::nullopt;
  }
  index = static_cast<std::size_t>(reader.position() - text.data());
  std::optional<Value> out(std::in_place);
  copy_bits(&*out, &root, sizeof(Value));
  Access::adopt(*out);
  return out;
}

}  // namespace tarnwick::json::detail
