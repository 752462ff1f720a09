#include "vault/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tarnwick {
namespace {

// Decodes one code point starting at i (strictly); returns -1 for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
          static_cast<std::int32_t>(text.size()), c);
  return c;
}

UChar32 previous_code_point(std::string_view text, std::int32_t& i) {
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
  return c;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // ICU's macros index with int32_t; names and passphrases are far below that, and a longer text is
  // simply returned untrimmed rather than misread.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  std::int32_t begin = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (begin < size) {
    std::int32_t next = begin;
    const UChar32 c = next_code_point(text, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = size;
  while (end > begin) {
    std::int32_t prev = end;
    const UChar32 c = previous_code_point(text, prev);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

NameProblem check_path_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return NameProblem::Empty;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find(':') != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return NameProblem::Invalid;
  }
  // "." alone, ". ." and the like name the folder itself or its parent once the system drops the
  // blanks, so a name of full stops and white space only is refused as well.
  if (name.size() > static_cast<std::size_t>(INT32_MAX)) return NameProblem::None;
  const auto size = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < size) {
    const UChar32 c = next_code_point(name, i);
    if (c != '.' && (c < 0 || !u_isUWhiteSpace(c))) return NameProblem::None;
  }
  return NameProblem::Invalid;
}

}  // namespace tarnwick
