#pragma once

// Recognising text that is already in the compact writer's own form. A reply that would read a
// stored value and write it straight back (a document, a search hit) can copy the stored text
// instead, when reading it and writing the result compact gives those very bytes.
//
// The check is one-sided: `true` means the Reader accepts the text (the same grammar, escapes,
// number range and nesting limit) and write_compact of the value it reads is exactly the text;
// `false` says nothing more — the text may be valid JSON in another form (blanks, members out of
// order or repeated, "\/", "\u0041", "1.50", "-0", ...), and the caller then takes the reading
// path.
//
// Canonical text: no blanks; object members strictly ascending by name in UTF-8 byte order; strings
// with only the writer's escapes (\" \\ \b \t \n \f \r, \u00xx in lower case for the other bytes
// below 0x20); integers in plain decimal within the Reader's integer range; other numbers in the
// writer's shortest form.
//
// The text must be UTF-8 already (the vault's opened blobs are checked); bytes from 0x80 on are
// taken as they are. One CanonicalScan from one thread; it keeps buffers between calls.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::json {

class CanonicalScan {
 public:
  // One value at text[index], with `depth` arrays and objects already open around it. On true,
  // `index` is just past the value; on false, `index` is unspecified.
  bool value(std::string_view text, std::size_t& index, std::size_t depth);

  // A whole text that is one canonical value and nothing else.
  bool whole(std::string_view text, std::size_t depth = 0);

  // An object at text[index] (as value()), also counting its members.
  bool object(std::string_view text, std::size_t& index, std::size_t depth, std::size_t& members);

  // Appends to `out` write_compact's text of the value the Reader reads at text[index], blanks
  // around it allowed, with `depth` arrays and objects open around it: its canonical parts are
  // copied as they stand and only the rest (blanks, numbers spelled otherwise, escapes the writer
  // does not write) read and written again. `index` goes past the value and the blanks after it.
  // false when the Reader refuses the value, or when an object in it does not hold its members in
  // strictly ascending name order (the Reader would reorder or drop some: read it into a tree
  // then); `out` and `index` then hold partial work.
  bool copy(std::string_view text, std::size_t& index, std::size_t depth, std::string& out);
  // Whether the last copy wrote anything otherwise than it stands in the text.
  bool rewrote() const { return rewrote_; }

  // A canonical string at text[index]: `raw` gets its content between the quotes, `escaped`
  // whether it holds an escape.
  static bool string(std::string_view text, std::size_t& index, std::string_view& raw,
                     bool& escaped);

 private:
  struct Level {
    bool object = false;
    bool first = true;
    // The previous member's name, decoded; a view into the text while it held no escape,
    // otherwise into `decoded`.
    std::string_view previous;
    std::string decoded;
  };

  // value() and copy() are one walk; in copy mode what is not canonical is written again.
  template <bool kCopy>
  bool run(std::string_view text, std::size_t& index, std::size_t depth);
  // A number at text[index], `index` going past what the grammar takes: whether it is spelled as
  // the writer spells it, read otherwise, or refused by the grammar.
  enum class Spelling : unsigned char { Writers, Other, Refused };
  Spelling number(std::string_view text, std::size_t& index);
  template <bool kCopy>
  bool member_name(std::string_view text, std::size_t& index, Level& level);

  // Copy mode: the text from copied_ on is not in out_ yet. replace() appends it up to `start`, for
  // the caller to write [start, end) again; skip_blanks() drops the blanks at `index`.
  void replace(std::string_view text, std::size_t start, std::size_t end) {
    out_->append(text.data() + copied_, start - copied_);
    copied_ = end;
    rewrote_ = true;
  }
  void skip_blanks(std::string_view text, std::size_t& index);
  bool repair_string(std::string_view text, std::size_t& index, std::string_view& name);
  bool repair_number(std::string_view text, std::size_t start, std::size_t end);

  std::string* out_ = nullptr;
  std::size_t copied_ = 0;
  bool rewrote_ = false;

  std::vector<Level> open_;
  std::string scratch_;
  std::string name_;
  std::size_t top_members_ = 0;  // members of the outermost object of the last value
};

}  // namespace tarnwick::json
