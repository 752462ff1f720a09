#include "json/canonical.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "json/bytes_internal.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace tarnwick::json {

namespace {

using detail::is_digit;

// After a backslash at text[i]: whether the escape is the one the writer writes for its byte, with
// `i` past it. The writer escapes only '"', '\\' and the bytes below 0x20, five of those by their
// letters and the others as \u00xx in lower case: "\/", "\u0041", "\u000a" and "\u001A" read
// the same but are written otherwise.
bool canonical_escape(std::string_view text, std::size_t& i) {
  const bool hex = i < text.size() && text[i] == 'u';
  std::uint32_t cp = 0;
  if (detail::decode_escape(text, i, cp) != detail::EscapeFault::None) return false;
  if (cp == '"' || cp == '\\' || cp == '\b' || cp == '\t' || cp == '\n' || cp == '\f' ||
      cp == '\r') {
    return !hex;
  }
  if (cp >= 0x20 || !hex) return false;
  const char last = text[i - 1];  // the digit before it is 0 or 1
  return last < 'A' || last > 'F';
}

// The text a canonical string's raw content stands for: every escape is one of a byte.
void decode(std::string_view raw, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i++];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    std::uint32_t cp = 0;
    detail::decode_escape(raw, i, cp);
    out.push_back(static_cast<char>(cp));
  }
}

bool literal(std::string_view text, std::size_t& index, std::string_view word) {
  if (text.size() - index < word.size() || text.compare(index, word.size(), word) != 0) {
    return false;
  }
  index += word.size();
  return true;
}

enum class Form : std::uint8_t { Writers, Other, Unsure };

// Whether a number with a fraction or an exponent, already checked for the grammar, is spelled as
// the writer spells its double, told from the text alone where that is certain: the writer's
// layout follows from the shortest digits D and the place of the point p, and a text of at most 15
// significant digits in the normal range holds its double's one shortest D (any two decimals of 15
// digits or fewer that read as the same double would print back alike at 15 digits). `Unsure` for
// longer digits and extreme exponents, which the caller settles by reading and writing.
Form double_form(std::string_view number) {
  std::size_t i = 0;
  if (number[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < number.size() && is_digit(static_cast<unsigned char>(number[i]))) ++i;
  const std::string_view whole = number.substr(int_start, i - int_start);
  std::string_view fraction;
  if (i < number.size() && number[i] == '.') {
    const std::size_t start = ++i;
    while (i < number.size() && is_digit(static_cast<unsigned char>(number[i]))) ++i;
    fraction = number.substr(start, i - start);
  }
  if (i == number.size()) {
    // Plain decimals: "D000.0", "DD.DD" or "0.000D".
    if (fraction.empty()) return Form::Other;  // not reached: the grammar wants an exponent then
    if (whole != "0") {
      if (whole.size() > 16) return Form::Other;  // the writer turns to an exponent from 17 places
      if (fraction == "0") {
        std::size_t digits = whole.size();
        while (digits > 1 && whole[digits - 1] == '0') --digits;
        return digits <= 15 ? Form::Writers : Form::Unsure;
      }
      if (fraction.back() == '0') return Form::Other;
      return whole.size() + fraction.size() <= 15 ? Form::Writers : Form::Unsure;
    }
    if (fraction == "0") return Form::Writers;  // zero, either sign
    std::size_t zeros = 0;
    while (zeros < fraction.size() && fraction[zeros] == '0') ++zeros;
    if (zeros == fraction.size() || fraction.back() == '0') return Form::Other;
    if (zeros > 4) return Form::Other;  // the writer turns to an exponent from five zeros
    return fraction.size() - zeros <= 15 ? Form::Writers : Form::Unsure;
  }
  // "D.DDDeX": one leading digit, no trailing zero, the exponent as the writer writes integers.
  if (number[i] != 'e') return Form::Other;
  ++i;
  if (whole.size() != 1 || whole[0] == '0') return Form::Other;
  if (!fraction.empty() && fraction.back() == '0') return Form::Other;
  const bool negative = i < number.size() && number[i] == '-';
  if (negative) ++i;
  const std::string_view exponent_text = number.substr(i);
  if (exponent_text.empty() || !is_digit(static_cast<unsigned char>(exponent_text[0])) ||
      exponent_text[0] == '0') {
    return Form::Other;  // a '+' sign or a leading zero
  }
  if (exponent_text.size() > 3) return Form::Unsure;
  int exponent = 0;
  for (char c : exponent_text) exponent = exponent * 10 + (c - '0');
  if (negative) exponent = -exponent;
  // The point after p = exponent + 1 digits: the writer uses this form only outside -5 < p <= 16.
  if (exponent >= -5 && exponent <= 15) return Form::Other;
  if (exponent < -300 || exponent > 300) return Form::Unsure;
  return 1 + fraction.size() <= 15 ? Form::Writers : Form::Unsure;
}

// a < b in UTF-8 byte order, the first eight bytes compared as one number.
bool name_less(std::string_view a, std::string_view b) {
  if (a.size() >= 8 && b.size() >= 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = std::byteswap(x);
        y = std::byteswap(y);
      }
      return x < y;
    }
  }
  return a < b;
}

// CanonicalScan::string, inlined into the scan's own loops: most of a document's text is strings.
[[gnu::always_inline]] inline bool scan_string(std::string_view text, std::size_t& index,
                                               std::string_view& raw, bool& escaped) {
  const std::size_t size = text.size();
  if (index >= size || text[index] != '"') return false;
  const char* data = text.data();
  const std::size_t start = ++index;
  escaped = false;
  for (;;) {
    index = detail::find_special(text, index);
    if (index == size) return false;
    const char c = data[index++];
    if (c == '"') {
      raw = text.substr(start, index - 1 - start);
      return true;
    }
    if (c != '\\') return false;  // a raw control byte: the Reader refuses it
    escaped = true;
    if (!canonical_escape(text, index)) return false;
  }
}

}  // namespace

bool CanonicalScan::string(std::string_view text, std::size_t& index, std::string_view& raw,
                           bool& escaped) {
  return scan_string(text, index, raw, escaped);
}

CanonicalScan::Spelling CanonicalScan::number(std::string_view text, std::size_t& index) {
  const std::size_t size = text.size();
  const std::size_t start = index;
  const bool negative = text[index] == '-';
  if (negative) ++index;
  if (index == size) return Spelling::Refused;
  std::uint64_t significand = 0;
  bool fits = true;
  if (text[index] == '0') {
    ++index;
    if (index < size && is_digit(static_cast<unsigned char>(text[index]))) return Spelling::Refused;
  } else if (text[index] >= '1' && text[index] <= '9') {
    while (index < size && is_digit(static_cast<unsigned char>(text[index]))) {
      const auto digit = static_cast<std::uint64_t>(text[index] - '0');
      if (__builtin_mul_overflow(significand, std::uint64_t{10}, &significand) ||
          __builtin_add_overflow(significand, digit, &significand)) {
        fits = false;
      }
      ++index;
    }
  } else {
    return Spelling::Refused;
  }
  bool integer = true;
  if (index < size && text[index] == '.') {
    integer = false;
    const std::size_t digits = ++index;
    while (index < size && is_digit(static_cast<unsigned char>(text[index]))) ++index;
    if (index == digits) return Spelling::Refused;
  }
  if (index < size && (text[index] == 'e' || text[index] == 'E')) {
    integer = false;
    ++index;
    if (index < size && (text[index] == '+' || text[index] == '-')) ++index;
    const std::size_t digits = index;
    while (index < size && is_digit(static_cast<unsigned char>(text[index]))) ++index;
    if (index == digits) return Spelling::Refused;
  }
  if (integer) {
    // Beyond the integer range the Reader reads a double and the writer writes it in another
    // form; -0 reads as the double -0.0.
    if (!fits) return Spelling::Other;
    return !negative || (significand != 0 && significand <= (std::uint64_t{1} << 63))
               ? Spelling::Writers
               : Spelling::Other;
  }
  const Form form = double_form(text.substr(start, index - start));
  if (form != Form::Unsure) return form == Form::Writers ? Spelling::Writers : Spelling::Other;
  const char* begin = text.data() + start;
  const char* end = text.data() + index;
  double d = 0.0;
  const auto [stop, ec] = std::from_chars(begin, end, d);
  if (ec != std::errc() || stop != end || !std::isfinite(d)) return Spelling::Other;
  scratch_.clear();
  append_double(scratch_, d);
  return std::string_view(scratch_) == std::string_view(begin, index - start) ? Spelling::Writers
                                                                              : Spelling::Other;
}

bool CanonicalScan::repair_string(std::string_view text, std::size_t& index,
                                  std::string_view& name) {
  // A string with an escape the writer does not write, read the Reader's way and written again.
  Scanner scanner(text.substr(index));
  std::string_view raw;
  bool escaped = false;
  if (!scanner.string(raw, escaped)) return false;
  const std::size_t start = index;
  index += scanner.offset();
  name_ = unescape(raw);
  name = name_;
  replace(text, start, index);
  append_string(*out_, name_);
  return true;
}

namespace {

// Appends the writer's text of a double spelled with at most 15 significant digits in the normal
// range: its digits are its double's shortest (see double_form), so the text follows from them and
// the point's place alone. false, with nothing appended, for any other: it is read instead.
bool append_short_double(std::string& out, std::string_view number) {
  std::size_t i = 0;
  const bool negative = number[0] == '-';
  if (negative) ++i;
  char digits[16];
  std::size_t n = 0;
  std::int64_t point = 0;
  bool leading = true;    // no digit other than 0 yet
  std::size_t zeros = 0;  // held back: zeros are trailing until a digit follows them
  const auto take = [&](char c) {
    if (c == '0') {
      if (!leading) ++zeros;
      return true;
    }
    leading = false;
    if (n + zeros + 1 > sizeof digits - 1) return false;
    while (zeros > 0) {
      digits[n++] = '0';
      --zeros;
    }
    digits[n++] = c;
    return true;
  };
  for (; i < number.size() && is_digit(static_cast<unsigned char>(number[i])); ++i) {
    if (!take(number[i])) return false;
    if (!leading) ++point;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(static_cast<unsigned char>(number[i])); ++i) {
      if (leading && number[i] == '0') --point;
      if (!take(number[i])) return false;
    }
  }
  if (n == 0) return false;  // zero: its sign is the Reader's to settle
  if (i < number.size()) {
    // The exponent: 'e' or 'E', a sign, digits (the grammar was checked).
    ++i;
    const bool down = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    std::int64_t exponent = 0;
    detail::exponent_digits(number, i, exponent);
    point += down ? -exponent : exponent;
  }
  if (point < -290 || point > 290) return false;
  append_double_digits(out, negative, std::string_view(digits, n), static_cast<int>(point));
  return true;
}

}  // namespace

bool CanonicalScan::repair_number(std::string_view text, std::size_t start, std::size_t end) {
  // A number in another spelling, text[start, end). A double is read as the correctly rounded
  // double of its digits, which is what from_chars gives; the rest (integers beyond the range,
  // "-0", a double that does not come out normal) as the Reader reads them.
  const std::string_view raw = text.substr(start, end - start);
  replace(text, start, end);
  const bool fraction_or_exponent =
      std::any_of(raw.begin(), raw.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; });
  if (fraction_or_exponent) {
    if (append_short_double(*out_, raw)) return true;
    double d = 0.0;
    const auto [stop, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    if (ec == std::errc() && stop == raw.data() + raw.size() && std::isnormal(d)) {
      append_double(*out_, d);
      return true;
    }
  }
  auto value = parse(raw);
  if (!value) return false;
  append_compact(*out_, *value);
  return true;
}

void CanonicalScan::skip_blanks(std::string_view text, std::size_t& index) {
  std::size_t end = index;
  while (end < text.size() && detail::is_blank(static_cast<unsigned char>(text[end]))) ++end;
  if (end == index) return;
  replace(text, index, end);
  index = end;
}

template <bool kCopy>
bool CanonicalScan::member_name(std::string_view text, std::size_t& index, Level& level) {
  if constexpr (kCopy) skip_blanks(text, index);
  std::string_view raw;
  bool escaped = false;
  const std::size_t start = index;
  std::string_view name;
  if (scan_string(text, index, raw, escaped)) {
    name = raw;
    if (escaped) {
      decode(raw, name_);
      name = name_;
    }
  } else {
    if constexpr (!kCopy) return false;
    index = start;
    if (!repair_string(text, index, name)) return false;
    escaped = true;
  }
  // Strictly ascending: a repeated or out-of-order name is read into another order or dropped.
  if (!level.first && !name_less(level.previous, name)) return false;
  level.first = false;
  if (escaped) {
    level.decoded.assign(name);
    level.previous = level.decoded;
  } else {
    level.previous = raw;
  }
  if constexpr (kCopy) skip_blanks(text, index);
  if (index >= text.size() || text[index] != ':') return false;
  ++index;
  return true;
}

template <bool kCopy>
bool CanonicalScan::run(std::string_view text, std::size_t& index, std::size_t depth) {
  // Levels are reused from call to call; `previous` may view a level's own `decoded`, so the
  // vector must never move them: it is sized once for the deepest nesting.
  if (open_.size() < max_depth + 1) open_.resize(max_depth + 1);
  std::size_t top = 0;
  top_members_ = 0;
  const std::size_t size = text.size();
  for (;;) {
    if constexpr (kCopy) skip_blanks(text, index);
    if (index >= size) return false;
    const char c = text[index];
    switch (c) {
      case '"': {
        std::string_view raw;
        bool escaped = false;
        const std::size_t start = index;
        if (!scan_string(text, index, raw, escaped)) {
          if constexpr (!kCopy) return false;
          index = start;
          if (!repair_string(text, index, raw)) return false;
        }
        break;
      }
      case 'n':
        if (!literal(text, index, "null")) return false;
        break;
      case 't':
        if (!literal(text, index, "true")) return false;
        break;
      case 'f':
        if (!literal(text, index, "false")) return false;
        break;
      case '[':
      case '{': {
        if (depth + top >= max_depth) return false;
        ++index;
        if constexpr (kCopy) skip_blanks(text, index);
        const char close = c == '[' ? ']' : '}';
        if (index < size && text[index] == close) {
          ++index;
          break;
        }
        Level& level = open_[top++];
        level.object = c == '{';
        level.first = true;
        if (level.object) {
          if (!member_name<kCopy>(text, index, level)) return false;
          if (top == 1) ++top_members_;
        }
        continue;
      }
      default: {
        if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return false;
        const std::size_t start = index;
        const Spelling spelling = number(text, index);
        if (spelling != Spelling::Writers) {
          if constexpr (!kCopy) return false;
          if (spelling == Spelling::Refused || !repair_number(text, start, index)) return false;
        }
        break;
      }
    }

    // A value ended: close what it ends and step over the separator to the next value.
    for (;;) {
      if (top == 0) return true;
      if constexpr (kCopy) skip_blanks(text, index);
      if (index >= size) return false;
      Level& level = open_[top - 1];
      const char close = level.object ? '}' : ']';
      if (text[index] == close) {
        ++index;
        --top;
        continue;
      }
      if (text[index] != ',') return false;
      ++index;
      if (level.object) {
        if (!member_name<kCopy>(text, index, level)) return false;
        if (top == 1) ++top_members_;
      }
      break;
    }
  }
}

bool CanonicalScan::value(std::string_view text, std::size_t& index, std::size_t depth) {
  return run<false>(text, index, depth);
}

bool CanonicalScan::copy(std::string_view text, std::size_t& index, std::size_t depth,
                         std::string& out) {
  out_ = &out;
  copied_ = index;
  rewrote_ = false;
  const bool done = run<true>(text, index, depth);
  if (done) {
    out.append(text.data() + copied_, index - copied_);
    while (index < text.size() && detail::is_blank(static_cast<unsigned char>(text[index]))) {
      ++index;
    }
  }
  out_ = nullptr;
  return done;
}

bool CanonicalScan::whole(std::string_view text, std::size_t depth) {
  std::size_t index = 0;
  // Most values are one string, number or word: those are settled without the nesting machinery.
  if (!text.empty()) {
    const char c = text[0];
    if (c == '"') {
      std::string_view raw;
      bool escaped = false;
      return scan_string(text, index, raw, escaped) && index == text.size();
    }
    if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
      return number(text, index) == Spelling::Writers && index == text.size();
    }
    if (c == 't') return text == "true";
    if (c == 'f') return text == "false";
    if (c == 'n') return text == "null";
  }
  return value(text, index, depth) && index == text.size();
}

bool CanonicalScan::object(std::string_view text, std::size_t& index, std::size_t depth,
                           std::size_t& members) {
  if (index >= text.size() || text[index] != '{') return false;
  if (!value(text, index, depth)) return false;
  members = top_members_;
  return true;
}

}  // namespace tarnwick::json
