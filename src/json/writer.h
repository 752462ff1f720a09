#pragma once

// Writing JSON text, compact (no blanks or line breaks anywhere) or indented (two blanks per level,
// ": " between a name and its value, "[]" and "{}" for empty containers, single line feeds, no line
// break before or after the text).
//
// Strings: \" \\ \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case hex), everything
// else, "/" and non-ASCII included, as its bytes. Numbers: integers in decimal; a double by its
// shortest round-trip digits D (n digits, the value D x 10^k, the point p = n + k places after D's
// start): up to 16 places before the point as plain decimals ("100000.0", "12.34", with ".0" when
// there is no fraction), down to four zeros after the point likewise ("0.0001"), otherwise one
// digit, the rest after a point, and a bare exponent ("1e21", "1.5e-7", "5e-324"); a non-finite
// double (which the reader never produces) as null. Writing cannot fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tarnwick::json {

enum class Style : std::uint8_t { Compact, Indented };

std::string write_compact(const Value& value);
std::string write_indented(const Value& value);

// Appends the quoted, escaped form of `text`: the one string quoter of the program.
void append_string(std::string& out, std::string_view text);
// The quoted, escaped form of `text` on its own, as append_string writes it.
std::string quote(std::string_view text);
// Appends a double as the writers write it.
void append_double(std::string& out, double d);
// Appends the writers' text of the double whose shortest digits are `digits` (no leading or
// trailing zero) with the decimal point `point` places after the first of them: -0.D x 10^point
// when `negative`.
void append_double_digits(std::string& out, bool negative, std::string_view digits, int point);
// Appends the compact text of `value`, as write_compact gives it.
void append_compact(std::string& out, const Value& value);

// A streaming writer for text whose members come in an order of the caller's choosing (records
// write their fields in field order, not sorted). It owns the text it builds; use it from one
// thread. Calls must form one well-formed value: key() only directly inside an object and before
// each member's value, every begin_ matched by its end_. Misuse is not detected.
class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool b);
  Writer& unsigned_integer(std::uint64_t n);
  Writer& signed_integer(std::int64_t n);
  Writer& floating(double d);
  Writer& string(std::string_view text);
  // A whole value, object members in name order at every depth.
  Writer& value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();

  Style style_;
  std::string out_;
  // One entry per open container: whether it has received an element or member yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

}  // namespace tarnwick::json
