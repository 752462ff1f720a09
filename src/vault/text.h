#pragma once

// Text helpers over UTF-8: Unicode lower case, Unicode white-space trimming, ASCII case-insensitive
// comparison and the rule a name must meet to become part of a path. Pure functions, any thread.

#include <string>
#include <string_view>

#include "json/utf8.h"

namespace tarnwick {

// Full Unicode lower case of the whole text (root locale, final-sigma rule); may change the length.
// No trimming. Invalid UTF-8 sequences come out as U+FFFD.
std::string to_lower_full(std::string_view text);

// The text without Unicode White_Space at either end (a view into the argument).
std::string_view trim_white_space(std::string_view text);

// Lower case of "A"-"Z" only; every other byte unchanged.
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Well-formed UTF-8: the program's one check, shared with the JSON layer and the shell.
using json::is_valid_utf8;

// Whether a project, environment or user name may form part of a path: Empty when nothing is left
// after trimming white space; Invalid when it holds "/", "\", ":" or "..", or is made only of full
// stops and white space; None when it may.
enum class NameProblem { None, Empty, Invalid };
NameProblem check_path_name(std::string_view name);

}  // namespace tarnwick
