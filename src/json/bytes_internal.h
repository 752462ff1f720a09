#pragma once

// The byte classes and digit runs the readers and the scanner share. Inline: they sit in the hot
// loops.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
