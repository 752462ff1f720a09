#pragma once

// A validating scanner for callers that need only part of a text: it checks JSON exactly as the
// Reader accepts it (the same grammar, escapes, number range and nesting limit) but builds nothing,
// handing back views into the text instead. It answers only whether the text is accepted; a caller
// that must tell why reads the text again with the Reader, whose refusals carry the texts and
// positions.
//
// It does not own the text: the viewed bytes must outlive it and every view it gives. One Scanner
// from one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::json {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Skips blanks and answers the next byte without consuming it, or nullopt at the end.
  std::optional<unsigned char> peek();
  void bump() { ++index_; }
  std::size_t offset() const { return index_; }

  // A string at the next byte: its raw content between the quotes, and whether it holds an escape
  // (decode it with unescape()).
  bool string(std::string_view& raw, bool& escaped);

  // One value at the next byte, accepted as Reader::value() accepts it with `depth` arrays and
  // objects already open around it. `raw` gets its text (no blanks around it).
  bool value(std::size_t depth, std::string_view* raw = nullptr);
  // One value accepted as Reader::skip_value() accepts it: any depth, numbers of any size.
  bool skip_value();

  // The structural steps, as the Reader's of the same names; nullopt or false is a refusal.
  std::optional<bool> has_next_element(bool& first);
  bool end_array();
  // After '{': true with the key's raw content when a member follows, false when '}' does.
  std::optional<bool> next_key(bool& first, std::string_view& raw, bool& escaped);
  bool colon();
  bool end_object();
  bool finish();

 private:
  bool string_body(bool& escaped);
  bool escape();
  bool number(bool check_range);
  bool literal(std::string_view word);
  bool skip(bool strict, std::size_t depth);

  std::string_view text_;
  std::size_t index_ = 0;
};

// The text a string's raw content (as Scanner::string gave it, already checked) stands for.
std::string unescape(std::string_view raw);

}  // namespace tarnwick::json
