#pragma once

// The grammar every recogniser of JSON text shares (the Reader, the fast reader, the Scanner, the
// canonical scan): byte classes, the search for the bytes that end or escape a string, the decoding
// of escapes and surrogate pairs, digit runs. Each of them is written here once, so the readers
// cannot drift apart. Inline: they sit in the hot loops.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::json::detail {

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The high bit of each of the eight bytes that ends or escapes a string or is a control character.
// The classic "has a zero byte" tests can also mark a byte above a true match (a borrow carries
// into it), never one below, so the lowest mark is exact, and no mark at all means no match.
inline std::uint64_t special_bytes(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t quote = x ^ (ones * '"');
  const std::uint64_t backslash = x ^ (ones * '\\');
  const std::uint64_t hits =
      ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((x - ones * 0x20) & ~x);
  return hits & highs;
}

// True when none of the eight bytes ends or escapes a string or is a control character.
inline bool plain_block(std::uint64_t x) { return special_bytes(x) == 0; }

inline bool special_byte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Eight bytes as a number whose lowest byte is the first, as special_bytes() wants them.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The first byte in [p, end) that ends or escapes a string or is a control character, or `end`:
// sixteen bytes a step with SSE2 (part of every x86-64), then eight a step in a machine word, then
// the last few one by one.
[[gnu::always_inline]] inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i highest_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(x, highest_control), x));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t marks = special_bytes(load_word(p));
    if (marks != 0) return p + std::countr_zero(marks) / 8;
    p += 8;
  }
  while (p != end && !special_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The same search by offsets into `text`, from `index` on; text.size() when there is none.
[[gnu::always_inline]] inline std::size_t find_special(std::string_view text, std::size_t index) {
  const char* data = text.data();
  return static_cast<std::size_t>(find_special(data + index, data + text.size()) - data);
}

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Why an escape is refused; each has the Reader's text (escape_fault_text).
enum class EscapeFault : std::uint8_t {
  None,
  End,             // the text ends inside the escape
  Invalid,         // an unknown escape, or a hex digit that is none
  LoneSurrogate,   // a trailing surrogate alone, or a leading one followed by no trailing one
  NoSecondEscape,  // a leading surrogate followed by no second \u escape
};

inline const char* escape_fault_text(EscapeFault fault) {
  switch (fault) {
    case EscapeFault::End:
      return "EOF while parsing a string";
    case EscapeFault::Invalid:
      return "invalid escape";
    case EscapeFault::LoneSurrogate:
      return "lone leading surrogate in hex escape";
    case EscapeFault::NoSecondEscape:
      return "unexpected end of hex escape";
    case EscapeFault::None:
      break;
  }
  return "";
}

// The four hex digits of a \u escape at text[index]. Four bytes are consumed when there are four
// (all of the text when there are fewer), so a refusal stands where the Reader reports it.
inline EscapeFault hex4(std::string_view text, std::size_t& index, std::uint32_t& out) {
  if (text.size() - index < 4) {
    index = text.size();
    return EscapeFault::End;
  }
  std::uint32_t n = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(static_cast<unsigned char>(text[index + i]));
    if (d < 0) valid = false;
    n = (n << 4) | static_cast<std::uint32_t>(d < 0 ? 0 : d);
  }
  index += 4;
  if (!valid) return EscapeFault::Invalid;
  out = n;
  return EscapeFault::None;
}

// One escape, text[index] being the byte after its backslash: the code point it stands for (a
// surrogate pair read as one), `index` past it. On a refusal `index` is where the Reader reports
// it: after the byte or hex digits that decided it.
inline EscapeFault decode_escape(std::string_view text, std::size_t& index, std::uint32_t& cp) {
  if (index == text.size()) return EscapeFault::End;
  switch (text[index++]) {
    case '"':
      cp = '"';
      return EscapeFault::None;
    case '\\':
      cp = '\\';
      return EscapeFault::None;
    case '/':
      cp = '/';
      return EscapeFault::None;
    case 'b':
      cp = '\b';
      return EscapeFault::None;
    case 'f':
      cp = '\f';
      return EscapeFault::None;
    case 'n':
      cp = '\n';
      return EscapeFault::None;
    case 'r':
      cp = '\r';
      return EscapeFault::None;
    case 't':
      cp = '\t';
      return EscapeFault::None;
    case 'u':
      break;
    default:
      return EscapeFault::Invalid;
  }
  if (const EscapeFault f = hex4(text, index, cp); f != EscapeFault::None) return f;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return EscapeFault::LoneSurrogate;
  if (cp < 0xD800 || cp > 0xDBFF) return EscapeFault::None;
  // A leading surrogate must be followed directly by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (index == text.size()) return EscapeFault::End;
    if (text[index++] != expected) return EscapeFault::NoSecondEscape;
  }
  std::uint32_t low = 0;
  if (const EscapeFault f = hex4(text, index, low); f != EscapeFault::None) return f;
  if (low < 0xDC00 || low > 0xDFFF) return EscapeFault::LoneSurrogate;
  cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
  return EscapeFault::None;
}

// The UTF-8 bytes of a code point (below 0x110000, no surrogate) written at `out`; answers the end.
inline char* encode_utf8(char* out, std::uint32_t cp) {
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

// Past the digits of a fraction from text[index] on, counting into `leading_zeros` the zeros before
// the first other digit.
inline void fraction_digits(std::string_view text, std::size_t& index,
                            std::int64_t& leading_zeros) {
  const std::size_t size = text.size();
  bool nonzero = false;
  while (index < size && is_digit(static_cast<unsigned char>(text[index]))) {
    if (!nonzero) {
      if (text[index] == '0') {
        ++leading_zeros;
      } else {
        nonzero = true;
      }
    }
    ++index;
  }
}

// Past the digits of an exponent from text[index] on, appended to `exponent`. Saturates: anything
// this large is out of range or zero either way.
inline void exponent_digits(std::string_view text, std::size_t& index, std::int64_t& exponent) {
  const std::size_t size = text.size();
  while (index < size && is_digit(static_cast<unsigned char>(text[index]))) {
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[index] - '0');
    ++index;
  }
}

}  // namespace tarnwick::json::detail
