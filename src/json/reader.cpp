/*
 * Parses JSON text into Value trees through a cursor that reports failures as Error values with a
 * line and column. parse tries the arena-based fast reader for arrays and objects, and falls back
 * to the exact recursive reader, which reads again from the same place to produce the message.
 * parse_exact uses only the exact reader and parse_fast only the fast one. Every reading method
 * starts with peek, which steps over blanks, so no caller skips whitespace itself. skip_value
 * checks a value's grammar without building it, using its own stack instead of recursion.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "json/bytes_internal.h"
#include "json/reader_internal.h"
#include "json/value_internal.h"
#include "json/writer.h"

namespace tarnwick::json {

namespace {

using Fail = std::unexpected<Error>;

using detail::exponent_digits;
using detail::fraction_digits;
using detail::is_blank;
using detail::is_digit;

}  // namespace

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, Error> parse(std::string_view text) {
  // Reads one value, then only blanks may follow: a well-formed value followed by more text fails
  // with trailing characters.
  Reader reader(text);
  auto value = reader.value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return Fail(std::move(end.error()));
  return value;
}

namespace detail {

// Makes the same checks as parse but never tries read_fast, so the result does not depend on the
// fast reader accepting the text.
std::expected<Value, Error> parse_exact(std::string_view text) {
  Reader reader(text);
  Value value;
  if (auto e = reader.value_into(value); !e) return Fail(std::move(e.error()));
  if (auto end = reader.finish(); !end) return Fail(std::move(end.error()));
  return value;
}

// Uses only the fast reader, starting at depth 0; no Error is built, and a refusal or any
// non-blank text after the value gives nullopt.
std::optional<Value> parse_fast(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size() && is_blank(static_cast<unsigned char>(text[index]))) ++index;
  std::size_t end = index;
  std::optional<Value> value = read_fast(text, end, 0);
  if (!value) return value;
  while (end < text.size() && is_blank(static_cast<unsigned char>(text[end]))) ++end;
  if (end != text.size()) return std::nullopt;
  return value;
}

}  // namespace detail

// --- cursor and positions ----------------------------------------------------------------------

std::optional<unsigned char> Reader::peek() {
  // Blanks are consumed for good, so afterwards index_ sits on the returned byte, which itself is
  // not consumed; nullopt means only blanks remained.
  while (index_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (!is_blank(c)) return c;
    ++index_;
  }
  return std::nullopt;
}

Error Reader::error_at(std::size_t index, std::string message) const {
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (before[i] == '\n') ++line;
  }
  return Error{std::move(message), line, index - line_start};
}

Error Reader::error(std::string message) const { return error_at(index_, std::move(message)); }

Error Reader::peek_error(std::string message) const {
  // Points one past index_, so the byte peek just returned gets a one-based column, and min keeps
  // the index inside the text at the end. In [1,] the stray ] at index 3 reports column 4.
  return error_at(std::min(text_.size(), index_ + 1), std::move(message));
}

std::expected<void, Error> Reader::enter() {
  // Depth is checked before it grows, so depth_ never passes max_depth; value_into pairs each
  // container it reads successfully with leave.
  if (depth_ >= max_depth) return Fail(peek_error("recursion limit exceeded"));
  ++depth_;
  return {};
}

std::expected<void, Error> Reader::finish() {
  // Trailing blanks are accepted, because peek skips them; only a non-blank byte fails.
  if (peek()) return Fail(peek_error("trailing characters"));
  return {};
}

// --- scalars -----------------------------------------------------------------------------------

std::expected<void, Error> Reader::ident(std::string_view rest) {
  // Compares the rest of a literal after its first letter was consumed. index_ moves past every
  // byte read, so a mismatch reports the position just after the wrong byte.
  for (char expected : rest) {
    if (index_ == text_.size()) return Fail(error("EOF while parsing a value"));
    if (text_[index_++] != expected) return Fail(error("expected ident"));
  }
  return {};
}

template <bool Build>
std::expected<void, Error> Reader::escape(std::string* out) {
  std::uint32_t cp = 0;
  // decode_escape starts just after the backslash, and scan_string resumes copying from wherever
  // it leaves index_.
  const detail::EscapeFault fault = detail::decode_escape(text_, index_, cp);
  if (fault != detail::EscapeFault::None) return Fail(error(detail::escape_fault_text(fault)));
  // When Build is false the call only validates: skip_value passes a null out, which this branch
  // never touches.
  if constexpr (Build) {
    char bytes[4];
    out->append(bytes, detail::encode_utf8(bytes, cp));
  }
  return {};
}

template <bool Build>
std::expected<void, Error> Reader::scan_string(std::string* out) {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t start = index_;
  for (;;) {
    // find_special returns where the plain run ends. Reaching the end means the string is
    // unterminated, and any byte it stops on other than a quote or backslash is treated as a
    // control character.
    index_ = detail::find_special(text_, index_);
    if (index_ == size) return Fail(error("EOF while parsing a string"));
    const char c = data[index_];
    if (c == '"') {
      if constexpr (Build) out->append(data + start, index_ - start);
      ++index_;
      return {};
    }
    if (c == '\\') {
      if constexpr (Build) out->append(data + start, index_ - start);
      ++index_;
      if (auto e = escape<Build>(out); !e) return e;
      start = index_;
      continue;
    }
    ++index_;  // a control character
    return Fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Used for object keys: once peek shows the quote, the content is scanned and unescaped into a
// fresh string.
std::expected<std::string, Error> Reader::string() {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing a value"));
  if (*c != '"') return Fail(invalid_type("a string"));
  bump();
  std::string out;
  if (auto e = scan_string<true>(&out); !e) return Fail(std::move(e.error()));
  return out;
}

// Called only after peek showed a minus sign or a digit, so text_[index_] exists. It checks the
// grammar (optional minus, then 0 or a run of digits starting at 1 to 9, optional fraction,
// optional exponent) and records what number needs: whether the number is an integer, its integer
// digits as a uint64 when they fit, and its magnitude. Fraction digits never enter significand.
std::expected<void, Error> Reader::scan_number(NumberScan& scan) {
  const std::size_t size = text_.size();
  scan.start = index_;
  scan.negative = text_[index_] == '-';
  if (scan.negative) ++index_;
  if (index_ == size) return Fail(error("EOF while parsing a value"));

  std::uint64_t significand = 0;
  bool fits = true;
  std::int64_t int_digits = 0;
  const auto first = static_cast<unsigned char>(text_[index_++]);
  if (first == '0') {
    // A leading zero may not be followed by another digit: 01 fails here, while 0, 0.5 and 0e1 go
    // on.
    if (index_ < size && is_digit(static_cast<unsigned char>(text_[index_]))) {
      return Fail(peek_error("invalid number"));
    }
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    int_digits = 1;
    while (index_ < size && is_digit(static_cast<unsigned char>(text_[index_]))) {
      const unsigned d = static_cast<unsigned char>(text_[index_]) - '0';
      // The test runs before multiplying: significand * 10 + d exceeds the uint64 maximum exactly
      // when significand > (max - d) / 10. For 18446744073709551616 the last step compares
      // 1844674407370955161 against 1844674407370955160, so fits turns false and stays false while
      // the remaining digits are still counted.
      if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
      if (fits) significand = significand * 10 + d;
      ++int_digits;
      ++index_;
    }
  } else {
    return Fail(error("invalid number"));
  }

  scan.integer = true;
  std::int64_t leading_fraction_zeros = 0;
  if (index_ < size && text_[index_] == '.') {
    scan.integer = false;
    ++index_;
    const std::size_t digits = index_;
    fraction_digits(text_, index_, leading_fraction_zeros);
    // A dot needs at least one digit after it: 1. fails, as an invalid number when text follows
    // and as EOF at the end of the text.
    if (index_ == digits) {
      return Fail(peek_error(index_ < size ? "invalid number" : "EOF while parsing a value"));
    }
  }

  std::int64_t exponent = 0;
  if (index_ < size && (text_[index_] == 'e' || text_[index_] == 'E')) {
    scan.integer = false;
    ++index_;
    bool negative_exponent = false;
    if (index_ < size && (text_[index_] == '+' || text_[index_] == '-')) {
      negative_exponent = text_[index_] == '-';
      ++index_;
    }
    // An e or E needs a digit after its optional sign; both 1e and 1e+ reach the end of the text
    // here.
    if (index_ == size) return Fail(error("EOF while parsing a value"));
    const auto c = static_cast<unsigned char>(text_[index_++]);
    if (!is_digit(c)) return Fail(error("invalid number"));
    exponent = c - '0';
    exponent_digits(text_, index_, exponent);
    if (negative_exponent) exponent = -exponent;
  }

  scan.fits = fits;
  scan.significand = significand;
  // Magnitude is the decimal exponent of the leading digit plus one: 123e2 gives 2 + 3 = 5, and
  // when the integer part is 0 it is the exponent minus the leading zeros counted in the fraction.
  // number uses only its sign.
  scan.magnitude = int_digits > 0 ? exponent + int_digits : exponent - leading_fraction_zeros;
  return {};
}

std::expected<Value, Error> Reader::number() {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing a value"));
  if (*c != '-' && !is_digit(*c)) return Fail(invalid_type("a number"));
  NumberScan scan;
  if (auto e = scan_number(scan); !e) return Fail(std::move(e.error()));
  // Integers that fit in 64 bits stay exact: non-negative ones as Unsigned, negative ones down to
  // -2^63 as Signed. Fractions, exponents and larger integers go through from_chars as doubles.
  if (scan.integer && scan.fits) {
    if (!scan.negative) return Value(scan.significand);
    // -0 has no integer form and stays a double, keeping its sign.
    if (scan.significand != 0 && scan.significand <= (std::uint64_t{1} << 63)) {
      // ~s + 1 is the two's-complement negation, so -9223372036854775808 (s = 2^63) becomes the
      // int64 minimum without any signed arithmetic overflowing.
      return Value(static_cast<std::int64_t>(~scan.significand + 1));
    }
  }
  double d = 0.0;
  const char* begin = text_.data() + scan.start;
  // The span from scan.start includes the minus sign, which from_chars for double accepts.
  const auto [end, ec] = std::from_chars(begin, text_.data() + index_, d);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(d))) {
    // The scan, not from_chars, decides which way a number is out of range. A positive magnitude,
    // as in 1e400 (magnitude 401), is too large and fails. Otherwise, as in 1e-400 (magnitude
    // -399), the number is too small and becomes a zero with its own sign.
    if (scan.magnitude > 0) return Fail(error("number out of range"));
    d = scan.negative ? -0.0 : 0.0;  // too small: rounds to zero
  } else if (ec != std::errc() || end != text_.data() + index_) {
    return Fail(error("invalid number"));  // not reached: the grammar was checked above
  }
  return Value(d);
}

// --- values --------------------------------------------------------------------------------------

std::expected<Value, Error> Reader::value() {
  const auto c = peek();
  if (c && (*c == '[' || *c == '{')) {
    // Arrays and objects are read by the fast reader into an arena. When it refuses the text,
    // the exact reader below reads it again from the same place for the message and position.
    std::size_t end = index_;
    // end is a copy, so a refused attempt leaves index_ on the opening bracket for value_into.
    if (std::optional<Value> fast = detail::read_fast(text_, end, depth_)) {
      index_ = end;
      return std::move(*fast);
    }
  }
  Value out;
  if (auto e = value_into(out); !e) return Fail(std::move(e.error()));
  return out;
}

// Reads one value into out, recursing for each container between enter and leave; elements and
// members are read straight into the slots they end up in.
std::expected<void, Error> Reader::value_into(Value& out) {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing a value"));
  switch (*c) {
    case 'n':
      bump();
      if (auto e = ident("ull"); !e) return e;
      out = Value(nullptr);
      return {};
    case 't':
      bump();
      if (auto e = ident("rue"); !e) return e;
      out = Value(true);
      return {};
    case 'f':
      bump();
      if (auto e = ident("alse"); !e) return e;
      out = Value(false);
      return {};
    case '"': {
      bump();
      std::string s;
      if (auto e = scan_string<true>(&s); !e) return e;
      out = Value(std::move(s));
      return {};
    }
    case '[': {
      // enter runs before the bracket is consumed, so a depth failure points at the bracket
      // itself.
      if (auto e = enter(); !e) return e;
      bump();
      Array& array = out.as_array();
      bool first = true;
      for (;;) {
        // has_next_element consumes a separating comma but never the closing bracket, which
        // end_array consumes after the loop.
        auto more = has_next_element(first);
        if (!more) return Fail(std::move(more.error()));
        if (!*more) break;
        if (auto e = value_into(array.emplace_back()); !e) return e;
      }
      if (auto e = end_array(); !e) return e;
      leave();
      return {};
    }
    case '{': {
      if (auto e = enter(); !e) return e;
      bump();
      Object& object = out.as_object();
      bool first = true;
      for (;;) {
        auto key = next_key(first);
        if (!key) return Fail(std::move(key.error()));
        if (!*key) break;
        if (auto e = colon(); !e) return e;
        // A repeated name reads its value again in the same place: the later value stays.
        Value* slot = &object.insert_or_assign(**key, Value()).first->second;
        if (auto e = value_into(*slot); !e) return e;
      }
      if (auto e = end_object(); !e) return e;
      leave();
      return {};
    }
    default:
      if (*c == '-' || is_digit(*c)) {
        auto n = number();
        if (!n) return Fail(std::move(n.error()));
        out = std::move(*n);
        return {};
      }
      return Fail(peek_error("expected value"));
  }
}

// open holds the brackets of the containers entered and not yet closed, and each pass of the outer
// loop reads one value. For [[1],2]: both brackets are pushed, 1 is read, the inner loop pops at ]
// and steps over the comma, 2 is read, then the last ] empties open and the call returns.
std::expected<void, Error> Reader::skip_value() {
  // Iterative, so a skipped value may nest as deep as it likes without using the stack.
  std::vector<char> open;
  for (;;) {
    const auto c = peek();
    if (!c) return Fail(peek_error("EOF while parsing a value"));
    bool container_done = true;
    switch (*c) {
      case 'n':
        bump();
        if (auto e = ident("ull"); !e) return e;
        break;
      case 't':
        bump();
        if (auto e = ident("rue"); !e) return e;
        break;
      case 'f':
        bump();
        if (auto e = ident("alse"); !e) return e;
        break;
      case '"':
        bump();
        if (auto e = scan_string<false>(nullptr); !e) return e;
        break;
      case '[': {
        bump();
        const auto d = peek();
        if (!d) return Fail(peek_error("EOF while parsing a list"));
        // An empty container is a whole value at once; otherwise its first value, in an object
        // after its key and colon, is read on the next pass.
        if (*d == ']') {
          bump();
        } else {
          open.push_back('[');
          container_done = false;
        }
        break;
      }
      case '{': {
        bump();
        const auto d = peek();
        if (!d) return Fail(peek_error("EOF while parsing an object"));
        if (*d == '}') {
          bump();
          break;
        }
        if (*d != '"') return Fail(peek_error("key must be a string"));
        bump();
        if (auto e = scan_string<false>(nullptr); !e) return e;
        if (auto e = colon(); !e) return e;
        open.push_back('{');
        container_done = false;
        break;
      }
      default: {
        if (*c != '-' && !is_digit(*c)) return Fail(peek_error("expected value"));
        NumberScan scan;
        if (auto e = scan_number(scan); !e) return e;
        break;
      }
    }
    // A container that was just opened still has its first value to read, so the closing loop is
    // skipped.
    if (!container_done) continue;

    // A value ended: close what it ends and step over the separator to the next value.
    for (;;) {
      // An empty stack means the outermost value is complete; any text after it is left to the
      // caller.
      if (open.empty()) return {};
      const auto d = peek();
      if (open.back() == '[') {
        if (!d) return Fail(peek_error("EOF while parsing a list"));
        if (*d == ']') {
          bump();
          open.pop_back();
          continue;
        }
        if (*d != ',') return Fail(peek_error("expected `,` or `]`"));
        bump();
        const auto e = peek();
        if (!e) return Fail(peek_error("EOF while parsing a value"));
        if (*e == ']') return Fail(peek_error("trailing comma"));
        break;
      }
      if (!d) return Fail(peek_error("EOF while parsing an object"));
      if (*d == '}') {
        bump();
        open.pop_back();
        continue;
      }
      // In an object, the comma, the next key and its colon are all consumed here, so the outer
      // loop starts on the member's value.
      if (*d != ',') return Fail(peek_error("expected `,` or `}`"));
      bump();
      const auto e = peek();
      if (!e) return Fail(peek_error("EOF while parsing a value"));
      if (*e == '}') return Fail(peek_error("trailing comma"));
      if (*e != '"') return Fail(peek_error("key must be a string"));
      bump();
      if (auto s = scan_string<false>(nullptr); !s) return s;
      if (auto k = colon(); !k) return k;
      break;
    }
  }
}

// --- structure -----------------------------------------------------------------------------------

std::expected<bool, Error> Reader::has_next_element(bool& first) {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing a list"));
  // A ] ends the list without being consumed, whether or not elements came before it, so [] and
  // [1] both stop here.
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return Fail(peek_error("expected `,` or `]`"));
  bump();
  const auto d = peek();
  if (!d) return Fail(peek_error("EOF while parsing a value"));
  // A ] straight after a comma is a trailing comma: [1,] fails here.
  if (*d == ']') return Fail(peek_error("trailing comma"));
  return true;
}

std::expected<void, Error> Reader::end_array() {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing a list"));
  if (*c == ']') {
    bump();
    return {};
  }
  // A comma before a closing bracket is named as a trailing comma; any other byte is reported as
  // trailing characters.
  if (*c == ',') {
    bump();
    const auto d = peek();
    if (d && *d == ']') return Fail(peek_error("trailing comma"));
  }
  return Fail(peek_error("trailing characters"));
}

std::expected<std::optional<std::string>, Error> Reader::next_key(bool& first) {
  auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing an object"));
  // An empty optional means the object has ended; the } is left for end_object.
  if (*c == '}') return std::optional<std::string>();
  if (first) {
    first = false;
  } else if (*c == ',') {
    bump();
    c = peek();
  } else {
    return Fail(peek_error("expected `,` or `}`"));
  }
  if (!c) return Fail(peek_error("EOF while parsing a value"));
  if (*c == '"') {
    auto key = string();
    if (!key) return Fail(std::move(key.error()));
    return std::optional<std::string>(std::move(*key));
  }
  // After a comma, a } is named as a trailing comma, and anything else that is not a quote is a
  // key that is not a string.
  if (*c == '}') return Fail(peek_error("trailing comma"));
  return Fail(peek_error("key must be a string"));
}

std::expected<void, Error> Reader::colon() {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing an object"));
  if (*c != ':') return Fail(peek_error("expected `:`"));
  bump();
  return {};
}

std::expected<void, Error> Reader::end_object() {
  const auto c = peek();
  if (!c) return Fail(peek_error("EOF while parsing an object"));
  if (*c == '}') {
    bump();
    return {};
  }
  if (*c == ',') return Fail(peek_error("trailing comma"));
  return Fail(peek_error("trailing characters"));
}

// --- wrong kinds ---------------------------------------------------------------------------------

std::string Reader::describe(const Value& value) {
  // Names the kind of a found value for invalid_type, adding the value's text for booleans,
  // numbers and strings, formatted by the writer's append_double and append_string.
  std::string out;
  switch (value.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Kind::Signed:
      return "integer `" + std::to_string(value.as_signed()) + "`";
    case Kind::Double:
      out = "floating point `";
      append_double(out, value.as_double());
      out += '`';
      return out;
    case Kind::String:
      out = "string ";
      append_string(out, value.as_string());
      return out;
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return out;
}

// Builds the wrong-kind message at a value found where expected was wanted. Scalars are read
// whole, so the error points just past them. For [ and { nothing is read, the value is described
// only as an array or object, and the position stays at the bracket. If reading the scalar fails,
// that error is returned instead.
Error Reader::invalid_type(std::string_view expected) {
  const auto c = peek();
  if (!c) return peek_error("EOF while parsing a value");
  Value found;
  switch (*c) {
    case 'n':
    case 't':
    case 'f':
    case '"':
      // Read the scalar whole, so the error stands after it.
      if (auto e = value_into(found); !e) return std::move(e.error());
      break;
    case '[':
      found = Value(Array());
      break;
    case '{':
      found = Value(Object());
      break;
    default: {
      if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
      auto n = number();
      if (!n) return std::move(n.error());
      found = std::move(*n);
      break;
    }
  }
  std::string message = "invalid type: ";
  message += describe(found);
  message += ", expected ";
  message += expected;
  return error(std::move(message));
}

}  // namespace tarnwick::json
