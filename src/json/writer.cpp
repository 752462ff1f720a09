#include "json/writer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/bytes_internal.h"

namespace tarnwick::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The bytes that need an escape are those that end or escape a string in the reader's scan.
using detail::special_bytes;

// Eight bytes from `p`, the first of them in the lowest bits, as special_bytes needs them.
std::uint64_t load_block(const char* p, std::size_t n) {
  std::uint64_t block = 0x6161616161616161ULL;  // a short tail is padded with letters
  std::memcpy(&block, p, n);
  if constexpr (std::endian::native == std::endian::big) block = std::byteswap(block);
  return block;
}

// The index of the first of the `n` bytes at `p` that needs an escape, or `n`. Eight bytes at a
// time, the short tail in one block too, so names and short values take one test. A mark in the
// tail's padding could only come from a marked byte below it, so the lowest mark is in the text.
std::size_t first_escape(const char* p, std::size_t n) {
  std::size_t i = 0;
  std::uint64_t marks = 0;
  for (; n - i >= 8; i += 8) {
    marks = special_bytes(load_block(p + i, 8));
    if (marks != 0) break;
  }
  if (marks == 0) {
    if (i == n) return n;
    marks = special_bytes(load_block(p + i, n - i));
    if (marks == 0) return n;
  }
  return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      break;
    case '\\':
      out.append("\\\\", 2);
      break;
    case '\b':
      out.append("\\b", 2);
      break;
    case '\t':
      out.append("\\t", 2);
      break;
    case '\n':
      out.append("\\n", 2);
      break;
    case '\f':
      out.append("\\f", 2);
      break;
    case '\r':
      out.append("\\r", 2);
      break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
      out.append(escape, sizeof escape);
      break;
    }
  }
}

void indent(std::string& out, std::size_t level) {
  out.push_back('\n');
  out.append(2 * level, ' ');
}

void append_unsigned(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, result.ptr);
}

void append_signed(std::string& out, std::int64_t n) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, result.ptr);
}

// `level` is the nesting of the value itself: the members of a value at level L are indented by
// L + 1 steps.
void append_value(std::string& out, const Value& value, Style style, std::size_t level) {
  switch (value.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Boolean:
      out += value.as_bool() ? "true" : "false";
      return;
    case Kind::Unsigned:
      append_unsigned(out, value.as_unsigned());
      return;
    case Kind::Signed:
      append_signed(out, value.as_signed());
      return;
    case Kind::Double:
      append_double(out, value.as_double());
      return;
    case Kind::String:
      append_string(out, value.as_string());
      return;
    case Kind::Array: {
      const Array& array = value.as_array();
      out.push_back('[');
      bool first = true;
      for (const Value& element : array) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::Indented) indent(out, level + 1);
        append_value(out, element, style, level + 1);
      }
      if (!array.empty() && style == Style::Indented) indent(out, level);
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      const Object& object = value.as_object();
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : object) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::Indented) indent(out, level + 1);
        append_string(out, name);
        out.push_back(':');
        if (style == Style::Indented) out.push_back(' ');
        append_value(out, member, style, level + 1);
      }
      if (!object.empty() && style == Style::Indented) indent(out, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  out.push_back('"');
  for (;;) {
    const std::size_t plain = first_escape(p, n);
    out.append(p, plain);
    if (plain == n) break;
    append_escape(out, static_cast<unsigned char>(p[plain]));
    p += plain + 1;
    n -= plain + 1;
  }
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

void append_compact(std::string& out, const Value& value) {
  append_value(out, value, Style::Compact, 0);
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest digits that read back as `d`, in scientific form: "-d.ddde-x".
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view form(buf, static_cast<std::size_t>(result.ptr - buf));
  std::string_view mantissa = form.substr(0, form.find('e'));
  if (std::signbit(d)) {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  int exponent = 0;
  const char* e = form.data() + form.find('e') + 1;
  if (*e == '+') ++e;
  std::from_chars(e, form.data() + form.size(), exponent);

  // D: the digits without the point and without trailing zeros; the value is D x 10^k with
  // p = n + k the position of the decimal point counted from D's first digit.
  char digits[24];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  append_double_digits(out, false, std::string_view(digits, n), exponent + 1);
}

void append_double_digits(std::string& out, bool negative, std::string_view all, int point) {
  if (negative) out.push_back('-');
  const std::size_t n = all.size();
  const int k = point - static_cast<int>(n);
  if (k >= 0 && point <= 16) {
    out += all;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += all.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += all.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += all;
  } else {
    out.push_back(all[0]);
    if (n > 1) {
      out.push_back('.');
      out += all.substr(1);
    }
    out.push_back('e');
    char exp_buf[8];
    const auto exp_end = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, point - 1);
    out.append(exp_buf, exp_end.ptr);
  }
}

std::string write_compact(const Value& value) {
  std::string out;
  append_value(out, value, Style::Compact, 0);
  return out;
}

std::string write_indented(const Value& value) {
  std::string out;
  append_value(out, value, Style::Indented, 0);
  return out;
}

// --- streaming writer ----------------------------------------------------------------------------

void Writer::newline() { indent(out_, open_.size()); }

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  if (style_ == Style::Indented) newline();
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(false);
  return *this;
}

Writer& Writer::end_object() {
  const bool had_members = open_.back();
  open_.pop_back();
  if (had_members && style_ == Style::Indented) newline();
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  const bool had_elements = open_.back();
  open_.pop_back();
  if (had_elements && style_ == Style::Indented) newline();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  if (style_ == Style::Indented) newline();
  append_string(out_, name);
  out_.push_back(':');
  if (style_ == Style::Indented) out_.push_back(' ');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_unsigned(out_, n);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t n) {
  before_value();
  append_signed(out_, n);
  return *this;
}

Writer& Writer::floating(double d) {
  before_value();
  append_double(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  append_value(out_, v, style_, open_.size());
  return *this;
}

}  // namespace tarnwick::json
