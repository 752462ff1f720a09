#include "shell/wide_integers.h"

#include <cstddef>

namespace tarnwick {
namespace {

// 2^53 − 1, the largest integer every JavaScript number holds exactly: sixteen digits.
constexpr std::string_view kLargestSafe = "9007199254740991";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool holds_wide_integer(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      // Skip the string: to its closing quote, stepping over every escape.
      ++i;
      for (;;) {
        i = text.find_first_of("\"\\", i);
        if (i == std::string_view::npos) return false;
        if (text[i] == '"') break;
        i += 2;
      }
      ++i;
    } else if (c == '-' || is_digit(c)) {
      if (c == '-') ++i;
      const std::size_t first = i;
      while (i < n && is_digit(text[i])) ++i;
      const std::size_t digits = i - first;
      const bool fraction_or_exponent =
          i < n && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');
      if (fraction_or_exponent) {
        while (i < n && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                         text[i] == '+' || text[i] == '-'))
          ++i;
        continue;
      }
      // JSON integers have no leading zeros, so more digits means a larger magnitude.
      if (digits > kLargestSafe.size()) return true;
      if (digits == kLargestSafe.size() && text.substr(first, digits) > kLargestSafe) return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace tarnwick
