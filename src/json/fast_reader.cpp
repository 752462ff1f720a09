// The fast reader: one pass over the text, arrays and objects built into one arena. Elements and
// members collect on two stacks of the reader while their container is open; at its closing
// bracket they are copied into the arena once, at their final size, and an object's members are
// sorted there (already sorted, the usual case, costs one comparison per member). Values on the
// stacks belong to the arena and are moved bit for bit, never through Value's own moves.

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "json/bytes_internal.h"
#include "json/reader_internal.h"
#include "json/value_internal.h"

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

// The first eight bytes of a name as a big-endian number, zeros after its end.
std::uint64_t name_prefix(const String& name) {
  std::uint64_t word = 0;
  if (name.size() >= 8) {
    std::memcpy(&word, name.data(), 8);
  } else {
    for (std::size_t i = 0; i < name.size(); ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
  }
  return __builtin_bswap64(word);
}

// Byte order of names. Most names differ within their first eight bytes, which one comparison of
// two numbers decides: where the numbers differ, the names differ at that byte (a zero past one
// name's end against a byte of the other differs only when that byte is not zero, and then the
// shorter name sorts first, as it should).
bool name_less(const String& a, const String& b) {
  const std::uint64_t x = name_prefix(a);
  const std::uint64_t y = name_prefix(b);
  if (x != y) return x < y;
  return a < b;
}

// Sorts members by name, keeping the later of a repeated name; answers how many are left. Stable,
// so among equal names the last read is the last in the run.
std::size_t sort_members(Member* members, std::size_t n, std::vector<std::uint32_t>& order,
                         BitStack<Member>& scratch) {
  if (n <= 24) {
    alignas(Member) unsigned char held[sizeof(Member)];
    for (std::size_t i = 1; i < n; ++i) {
      copy_bits(held, members + i, sizeof(Member));
      const String key = reinterpret_cast<Member*>(held)->first;
      std::size_t j = i;
      while (j > 0 && name_less(key, members[j - 1].first)) {
        copy_bits(members + j, members + j - 1, sizeof(Member));
        --j;
      }
      copy_bits(members + j, held, sizeof(Member));
    }
  } else {
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [members](std::uint32_t a, std::uint32_t b) {
      return name_less(members[a].first, members[b].first);
    });
    const std::size_t base = scratch.size();
    for (std::size_t i = 0; i < n; ++i)
      copy_bits(scratch.push(), members + order[i], sizeof(Member));
    copy_bits(members, scratch.at(base), n * sizeof(Member));
    scratch.pop_to(base);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n && members[i].first == members[i + 1].first) continue;
    if (kept != i) copy_bits(members + kept, members + i, sizeof(Member));
    ++kept;
  }
  return kept;
}

class FastReader {
 public:
  FastReader(std::string_view text, std::size_t index, Arena& arena)
      : p_(text.data() + index), end_(text.data() + text.size()), arena_(arena) {}

  // One array or object; its value is the only item left on the value stack.
  bool container(std::size_t depth) { return value(depth); }
  Value* result() { return values_.at(0); }
  const char* position() const { return p_; }

 private:
  void skip_blanks() {
    while (p_ != end_ && is_blank(static_cast<unsigned char>(*p_))) ++p_;
  }

  // Pushes one value.
  bool value(std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        ++p_;
        char* bytes;
        std::size_t size;
        if (!string(bytes, size)) return false;
        Value* v = new (values_.push()) Value();
        Access::set_built_string(*v, bytes, size);
        return true;
      }
      case 't':
        if (end_ - p_ < 4 || std::memcmp(p_, "true", 4) != 0) return false;
        p_ += 4;
        new (values_.push()) Value(true);
        return true;
      case 'f':
        if (end_ - p_ < 5 || std::memcmp(p_, "false", 5) != 0) return false;
        p_ += 5;
        new (values_.push()) Value(false);
        return true;
      case 'n':
        if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
        p_ += 4;
        new (values_.push()) Value();
        return true;
      default:
        return number();
    }
  }

  bool array(std::size_t depth) {
    if (depth >= max_depth) return false;
    ++p_;
    const std::size_t base = values_.size();
    skip_blanks();
    if (p_ == end_) return false;
    if (*p_ != ']') {
      for (;;) {
        if (!value(depth + 1)) return false;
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
    const std::size_t n = values_.size() - base;
    Value built;
    Access::set_array(built, arena_, values_.at(base), n);
    values_.pop_to(base);
    copy_bits(values_.push(), &built, sizeof(Value));
    new (&built) Value();
    return true;
  }

  bool object(std::size_t depth) {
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
        if (!key(bytes, size)) return false;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_blanks();
        if (!value(depth + 1)) return false;
        Member* m = members_.push();
        new (&m->first) String(bytes, size);
        copy_bits(&m->second, values_.at(values_.size() - 1), sizeof(Value));
        values_.pop_to(values_.size() - 1);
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
    Member* members = members_.at(base);
    std::size_t n = members_.size() - base;
    for (std::size_t i = 1; i < n; ++i) {
      if (!name_less(members[i - 1].first, members[i].first)) {
        n = sort_members(members, n, order_, scratch_);
        break;
      }
    }
    Value built;
    Access::set_object(built, arena_, members, n);
    members_.pop_to(base);
    copy_bits(values_.push(), &built, sizeof(Value));
    new (&built) Value();
    return true;
  }

  // After the opening quote: the string's bytes, unescaped, in the arena; p_ after the closing
  // quote.
  bool string(char*& bytes, std::size_t& size) {
    const char* start = p_;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t block;
        std::memcpy(&block, p_, 8);
        if (!plain_block(block)) break;
        p_ += 8;
      }
      while (p_ != end_ && !special_byte(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == end_) return false;
      if (*p_ == '"') break;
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

  // A member name. Documents repeat the same few names over and over, so a name seen recently
  // shares the bytes stored for it the first time.
  bool key(char*& bytes, std::size_t& size) {
    const char* start = p_;
    while (end_ - p_ >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p_, 8);
      if (!plain_block(block)) break;
      p_ += 8;
    }
    while (p_ != end_ && !special_byte(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == end_) return false;
    if (*p_ != '"') {
      p_ = start;
      return string(bytes, size);
    }
    size = static_cast<std::size_t>(p_ - start);
    ++p_;
    if (size > 64) {
      bytes = Access::string_space(arena_, size);
      std::memcpy(bytes, start, size);
      return true;
    }
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, start + i, 8);
      hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    }
    if (i < size) {
      std::uint64_t word = 0;
      std::memcpy(&word, start + i, size - i);
      hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    }
    KnownKey& known = known_keys_[(hash >> 54) & (known_key_slots - 1)];
    if (known.size == size && known.bytes != nullptr &&
        std::memcmp(known.bytes, start, size) == 0) {
      bytes = known.bytes;
      return true;
    }
    bytes = Access::string_space(arena_, size);
    std::memcpy(bytes, start, size);
    known.bytes = bytes;
    known.size = size;
    return true;
  }

  // p_ at the first backslash of the string that starts at `start`.
  bool escaped_string(const char* start, char*& bytes, std::size_t& size) {
    for (;;) {
      while (p_ != end_ && !special_byte(static_cast<unsigned char>(*p_))) ++p_;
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
    bytes = Access::string_space(arena_, raw);
    char* out = bytes;
    const char* in = start;
    while (in != stop) {
      if (*in != '\\') {
        *out++ = *in++;
        continue;
      }
      ++in;
      switch (*in++) {
        case '"':
          *out++ = '"';
          break;
        case '\\':
          *out++ = '\\';
          break;
        case '/':
          *out++ = '/';
          break;
        case 'b':
          *out++ = '\b';
          break;
        case 'f':
          *out++ = '\f';
          break;
        case 'n':
          *out++ = '\n';
          break;
        case 'r':
          *out++ = '\r';
          break;
        case 't':
          *out++ = '\t';
          break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(in, stop, cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (stop - in < 2 || in[0] != '\\' || in[1] != 'u') return false;
            in += 2;
            if (!hex4(in, stop, low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
          }
          out = utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    size = static_cast<std::size_t>(out - bytes);
    *out = '\0';
    if (size >= huge_string) {
      const std::uint64_t n = size;
      std::memcpy(bytes - 8, &n, 8);
    }
    return true;
  }

  static bool hex4(const char*& in, const char* stop, std::uint32_t& cp) {
    if (stop - in < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(static_cast<unsigned char>(in[i]));
      if (d < 0) return false;
      cp = (cp << 4) | static_cast<std::uint32_t>(d);
    }
    in += 4;
    return true;
  }

  static char* utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  }

  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    std::uint64_t significand = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) return false;
    } else if (*p_ >= '1' && *p_ <= '9') {
      const char* digits = p_;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) {
        significand = significand * 10 + static_cast<unsigned>(*p_ - '0');
        ++p_;
      }
      // Nineteen digits always fit; twenty fit when the value did not wrap.
      const auto count = p_ - digits;
      if (count > 20) {
        fits = false;
      } else if (count == 20) {
        fits = digits[0] == '1' && significand >= 10'000'000'000'000'000'000ULL;
      }
    } else {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      const char* digits = p_;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == digits) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      while (p_ != end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == digits) return false;
    }
    if (integer && fits) {
      if (!negative) {
        new (values_.push()) Value(significand);
        return true;
      }
      // -0 has no integer form and stays a double, keeping its sign.
      if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        new (values_.push()) Value(static_cast<std::int64_t>(~significand + 1));
        return true;
      }
    }
    double d = 0.0;
    const auto [end, ec] = std::from_chars(start, p_, d);
    if (ec != std::errc() || end != p_ || !std::isfinite(d)) return false;
    new (values_.push()) Value(d);
    return true;
  }

  const char* p_;
  const char* end_;
  Arena& arena_;
  BitStack<Value> values_;
  BitStack<Member> members_;
  BitStack<Member> scratch_;
  std::vector<std::uint32_t> order_;

  struct KnownKey {
    char* bytes = nullptr;
    std::size_t size = 0;
  };
  static constexpr std::size_t known_key_slots = 1024;
  KnownKey known_keys_[known_key_slots];
};

}  // namespace

std::optional<Value> read_fast(std::string_view text, std::size_t& index, std::size_t depth) {
  if (index >= text.size() || (text[index] != '[' && text[index] != '{')) return std::nullopt;
  // The first blocks are sized for a tree the size of the rest of the text, so a document
  // usually needs one block of each region.
  const std::size_t rest = text.size() - index;
  Arena* arena = Arena::create(2 * rest, rest / 3);
  FastReader reader(text, index, *arena);
  if (!reader.container(depth)) {
    arena->release();
    return std::nullopt;
  }
  index = static_cast<std::size_t>(reader.position() - text.data());
  std::optional<Value> out(std::in_place);
  copy_bits(&*out, reader.result(), sizeof(Value));
  Access::adopt(*out);
  return out;
}

}  // namespace tarnwick::json::detail
