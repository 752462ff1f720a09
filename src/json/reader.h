#pragma once

// Reading JSON text: `parse` for a whole value, and `Reader`, the pull reader on which `parse` and
// the record readers are built, so both give the same texts at the same positions.
//
// Positions follow one rule: the line counts from 1, the column is the number of bytes from the
// start of that line up to and including the byte at which reading stopped (0 when the text ends
// before the line's first byte). A Reader computes them only when an error is made.
//
// Input that is not UTF-8 is the caller's concern: bytes inside strings are taken as they are.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tarnwick::json {

struct Error;
namespace detail {
std::expected<Value, Error> parse_exact(std::string_view text);
}  // namespace detail

// A refusal of the reader (or of a record reader): the message and where reading stopped. Line 0
// means no position (an error made outside any text); it then formats as the message alone.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line L column C".
  std::string to_string() const;

  bool operator==(const Error&) const = default;
};

// One JSON value with blanks (space, tab, line feed, carriage return) around it; at most max_depth
// nested arrays and objects; a repeated member name keeps the later value.
std::expected<Value, Error> parse(std::string_view text);

// A cursor over one text. It does not own the text: the viewed bytes must outlive it. Use one
// Reader from one thread. Every method that fails leaves the reader at the point of failure; after
// a failure the only sensible call is to drop the reader.
//
// The structural helpers mirror the grammar, so a caller can decide per element or member how to
// read it (a record reads its fields in any order). An array: enter(), bump() over '[', then while
// has_next_element() one value each, then end_array() and leave(). An object: enter(), bump() over
// '{', then while next_key() gives a name colon() and one value, then end_object() and leave().
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips blanks and answers the next byte without consuming it, or nullopt at the end of the text.
  std::optional<unsigned char> peek();
  // Consumes one byte (the one peek() answered).
  void bump() { ++index_; }

  // Byte offset of the next unread byte.
  std::size_t offset() const { return index_; }

  // An error positioned after the bytes consumed so far.
  Error error(std::string message) const;
  // An error positioned at the next byte (consumed bytes plus one, capped at the end of the text).
  Error peek_error(std::string message) const;

  // Counts one level for an array or object about to be opened (call before bump() of its
  // bracket). Refused with "recursion limit exceeded" at the bracket for the level past max_depth.
  std::expected<void, Error> enter();
  void leave() { --depth_; }

  // Any value, counted for nesting.
  std::expected<Value, Error> value();
  // Any value, checked to be well formed and dropped; not counted for nesting.
  std::expected<void, Error> skip_value();

  // A string value. Anything else is refused as invalid_type("a string") would.
  std::expected<std::string, Error> string();
  // A number: an integer Value when it has no fraction or exponent and fits, else a double.
  // Anything else is refused as invalid_type("a number") would.
  std::expected<Value, Error> number();

  // For a value of the wrong kind at the next byte: reads a scalar to describe it and answers
  // "invalid type: <found>, expected <expected>" after it; an array or object is described without
  // being read. A malformed scalar or a byte that starts no value answers the syntax error instead.
  Error invalid_type(std::string_view expected);

  // After the '[' of an array: true when another element follows (its separator consumed).
  std::expected<bool, Error> has_next_element(bool& first);
  // After the last element a caller wanted: consumes ']' or refuses what stands there instead.
  std::expected<void, Error> end_array();

  // After the '{' of an object: the next member name, or nullopt when '}' follows (not consumed).
  std::expected<std::optional<std::string>, Error> next_key(bool& first);
  std::expected<void, Error> colon();
  // Consumes the '}' that next_key saw.
  std::expected<void, Error> end_object();

  // Only blanks may follow the value: refuses anything else with "trailing characters".
  std::expected<void, Error> finish();

  // Describes a scalar for an "invalid type" or "invalid value" text: "integer `5`",
  // "floating point `2.5`", "string \"x\"", "boolean `true`", "null", "array", "object".
  static std::string describe(const Value& value);

 private:
  struct NumberScan {
    std::size_t start = 0;
    bool negative = false;
    bool integer = false;           // no fraction and no exponent
    bool fits = false;              // the integer digits fit 64 bits unsigned
    std::uint64_t significand = 0;  // the integer digits, when they fit
    std::int64_t magnitude = 0;     // decimal exponent of the leading digit, plus one
  };

  friend std::expected<Value, Error> detail::parse_exact(std::string_view text);

  Error error_at(std::size_t index, std::string message) const;
  std::expected<void, Error> value_into(Value& out);
  std::expected<void, Error> ident(std::string_view rest);
  template <bool Build>
  std::expected<void, Error> escape(std::string* out);
  template <bool Build>
  std::expected<void, Error> scan_string(std::string* out);
  std::expected<void, Error> scan_number(NumberScan& scan);

  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace tarnwick::json
