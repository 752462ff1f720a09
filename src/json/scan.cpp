#include "json/scan.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/bytes_internal.h"
#include "json/reader.h"
#include "json/value.h"

namespace tarnwick::json {

namespace {

using detail::exponent_digits;
using detail::fraction_digits;
using detail::is_blank;
using detail::is_digit;

}  // namespace

std::optional<unsigned char> Scanner::peek() {
  const std::size_t size = text_.size();
  std::size_t i = index_;
  // Every blank is at or below the space, so any byte above it ends the search at once.
  if (i<size&& static_cast<unsigned char>(text_[i])> ' ') {
    return static_cast<unsigned char>(text_[i]);
  }
  while (i < size) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (!is_blank(c)) {
      index_ = i;
      return c;
    }
    ++i;
  }
  index_ = i;
  return std::nullopt;
}

bool Scanner::escape() {
  std::uint32_t code_point = 0;
  return detail::decode_escape(text_, index_, code_point) == detail::EscapeFault::None;
}

// After the opening quote; stops after the closing one.
[[gnu::always_inline]] inline bool Scanner::string_body(bool& escaped) {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  escaped = false;
  for (;;) {
    // The position is kept in a local: the member would be stored back on every step, the text's
    // bytes possibly aliasing it.
    std::size_t i = detail::find_special(text_, index_);
    if (i == size) {
      index_ = i;
      return false;
    }
    const char c = data[i++];
    index_ = i;
    if (c == '"') return true;
    if (c != '\\') return false;  // a control character
    escaped = true;
    if (!escape()) return false;
  }
}

bool Scanner::string(std::string_view& raw, bool& escaped) {
  const auto c = peek();
  if (!c || *c != '"') return false;
  bump();
  const std::size_t start = index_;
  if (!string_body(escaped)) return false;
  raw = text_.substr(start, index_ - 1 - start);
  return true;
}

bool Scanner::literal(std::string_view word) {
  if (text_.size() - index_ < word.size() || text_.compare(index_, word.size(), word) != 0) {
    return false;
  }
  index_ += word.size();
  return true;
}

namespace {

constexpr std::size_t kRefused = static_cast<std::size_t>(-1);

// The end of the number at text[i], or kRefused: its grammar and, when `check_range`, the
// Reader's one refusal of a well-formed number, a magnitude beyond the largest double.
std::size_t number_end(std::string_view text, std::size_t i, bool check_range) {
  const std::size_t size = text.size();
  const std::size_t start = i;
  if (text[i] == '-') ++i;
  if (i == size) return kRefused;
  std::int64_t int_digits = 0;
  const auto first = static_cast<unsigned char>(text[i++]);
  if (first == '0') {
    if (i < size && is_digit(static_cast<unsigned char>(text[i]))) return kRefused;
  } else if (first >= '1' && first <= '9') {
    int_digits = 1;
    while (i < size && is_digit(static_cast<unsigned char>(text[i]))) {
      ++int_digits;
      ++i;
    }
  } else {
    return kRefused;
  }
  bool integer = true;
  std::int64_t leading_fraction_zeros = 0;
  if (i < size && text[i] == '.') {
    integer = false;
    ++i;
    const std::size_t digits = i;
    fraction_digits(text, i, leading_fraction_zeros);
    if (i == digits) return kRefused;
  }
  std::int64_t exponent = 0;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    integer = false;
    ++i;
    bool negative_exponent = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
      negative_exponent = text[i] == '-';
      ++i;
    }
    if (i == size || !is_digit(static_cast<unsigned char>(text[i]))) return kRefused;
    exponent_digits(text, i, exponent);
    if (negative_exponent) exponent = -exponent;
  }
  if (!check_range) return i;
  // Integers of up to 19 digits always fit; beyond that, and for every other number, only a
  // leading digit at 10^308 or above can overflow a double, and only then is it converted.
  if (integer && int_digits <= 19) return i;
  const std::int64_t magnitude =
      int_digits > 0 ? exponent + int_digits : exponent - leading_fraction_zeros;
  if (magnitude < 300) return i;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, d);
  (void)end;
  return ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(d)) ? kRefused
                                                                                          : i;
}

}  // namespace

// The position is stepped in a local (see string_body).
bool Scanner::number(bool check_range) {
  const std::size_t end = number_end(text_, index_, check_range);
  if (end == kRefused) return false;
  index_ = end;
  return true;
}

// One value, iteratively (a skipped value may nest as deep as it likes). When `strict`, arrays and
// objects count against the nesting limit from `depth` on and numbers are checked for range.
bool Scanner::skip(bool strict, std::size_t depth) {
  std::string open;
  for (;;) {
    const auto c = peek();
    if (!c) return false;
    bool done = true;
    switch (*c) {
      case 'n':
        if (!literal("null")) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case '"': {
        bump();
        bool escaped = false;
        if (!string_body(escaped)) return false;
        break;
      }
      case '[':
      case '{': {
        if (strict && depth + open.size() >= max_depth) return false;
        bump();
        const auto d = peek();
        if (!d) return false;
        if (*c == '[') {
          if (*d == ']') {
            bump();
            break;
          }
        } else {
          if (*d == '}') {
            bump();
            break;
          }
          std::string_view key;
          bool escaped = false;
          if (!string(key, escaped) || !colon()) return false;
        }
        open.push_back(static_cast<char>(*c));
        done = false;
        break;
      }
      default:
        if (*c != '-' && !is_digit(*c)) return false;
        if (!number(strict)) return false;
        break;
    }
    if (!done) continue;

    // A value ended: close what it ends and step over the separator to the next value.
    for (;;) {
      if (open.empty()) return true;
      const auto d = peek();
      if (!d) return false;
      const char close = open.back() == '[' ? ']' : '}';
      if (*d == static_cast<unsigned char>(close)) {
        bump();
        open.pop_back();
        continue;
      }
      if (*d != ',') return false;
      bump();
      const auto e = peek();
      if (!e || *e == static_cast<unsigned char>(close)) return false;
      if (close == '}') {
        std::string_view key;
        bool escaped = false;
        if (!string(key, escaped) || !colon()) return false;
      }
      break;
    }
  }
}

bool Scanner::value(std::size_t depth, std::string_view* raw) {
  const auto c = peek();
  if (!c) return false;
  const std::size_t start = index_;
  // Most values are scalars: they are checked here, without skip's bookkeeping of open levels.
  bool accepted = false;
  switch (*c) {
    case '"': {
      bump();
      bool escaped = false;
      accepted = string_body(escaped);
      break;
    }
    case 'n':
      accepted = literal("null");
      break;
    case 't':
      accepted = literal("true");
      break;
    case 'f':
      accepted = literal("false");
      break;
    case '[':
    case '{':
      accepted = skip(true, depth);
      break;
    default:
      accepted = (*c == '-' || is_digit(*c)) && number(true);
      break;
  }
  if (!accepted) return false;
  if (raw) *raw = text_.substr(start, index_ - start);
  return true;
}

bool Scanner::skip_value() { return skip(false, 0); }

std::optional<bool> Scanner::has_next_element(bool& first) {
  const auto c = peek();
  if (!c) return std::nullopt;
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return std::nullopt;
  bump();
  const auto d = peek();
  if (!d || *d == ']') return std::nullopt;
  return true;
}

bool Scanner::end_array() {
  const auto c = peek();
  if (!c || *c != ']') return false;
  bump();
  return true;
}

std::optional<bool> Scanner::next_key(bool& first, std::string_view& raw, bool& escaped) {
  auto c = peek();
  if (!c) return std::nullopt;
  if (*c == '}') return false;
  if (first) {
    first = false;
  } else if (*c == ',') {
    bump();
  } else {
    return std::nullopt;
  }
  if (!string(raw, escaped)) return std::nullopt;
  return true;
}

bool Scanner::colon() {
  const auto c = peek();
  if (!c || *c != ':') return false;
  bump();
  return true;
}

bool Scanner::end_object() {
  const auto c = peek();
  if (!c || *c != '}') return false;
  bump();
  return true;
}

bool Scanner::finish() { return !peek(); }

std::string unescape(std::string_view raw) {
  std::string quoted;
  quoted.reserve(raw.size() + 2);
  quoted.push_back('"');
  quoted.append(raw);
  quoted.push_back('"');
  Reader reader(quoted);
  auto text = reader.string();
  return text ? std::move(*text) : std::string();
}

}  // namespace tarnwick::json
