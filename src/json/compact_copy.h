#pragma once

// The compact writer's text of a value, made from the value's text without reading it into a tree:
// what is already in the writer's form (see canonical.h) is copied, and only what is not (a double
// spelled "1e5" or "0.10", an escape the writer does not write, blanks) is read and written again.
// Text that another writer of the same format wrote comes out as write_compact of what the Reader
// reads from it, byte for byte.
//
// One CompactCopy from one thread; it keeps buffers between calls. The text must be UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/canonical.h"
#include "json/scan.h"

namespace tarnwick::json {

class CompactCopy {
 public:
  // Appends to `out` write_compact's text of the value the Reader reads at text[index] (blanks may
  // surround it), with `depth` arrays and objects open around it; `index` goes past the value and
  // the blanks after it.
  // false when the Reader refuses the value, or when an object in it does not hold its members in
  // strictly ascending name order (the reader would reorder or drop some: read it into a tree
  // then). On false, `out` and `index` hold partial work.
  bool value(std::string_view text, std::size_t& index, std::size_t depth, std::string& out);

  // An object as value() would append it, but its members may come in any order and repeat: they
  // are written in ascending name order, a repeated name with the last of its values, as the
  // Reader keeps them. Answers the number of members written in `members`. Members' values
  // must each be in order (as value()).
  bool any_order_object(std::string_view text, std::size_t& index, std::size_t depth,
                        std::string& out, std::size_t& members);

 private:
  bool walk(Scanner& s, std::size_t depth, std::string& out);
  bool scalar(Scanner& s, std::size_t depth, std::string& out);
  static void append_name(std::string& out, std::string_view raw, bool escaped,
                          std::string_view name);

  CanonicalScan canonical_;
  // any_order_object's members: where each name and value is. A value already in the writer's
  // form is its bytes in the text; only one written again is kept, in values_.
  struct Member {
    std::string_view raw;  // the name's raw content in the text
    std::size_t decoded;   // where its unescaped bytes start in decoded_, when it has escapes
    std::uint32_t decoded_size;
    bool escaped;
    bool rewritten;     // the value is in values_, else in the text
    std::size_t value;  // where the value starts, in values_ or in the text
    std::size_t value_size;
  };
  std::vector<Member> members_;
  std::vector<std::string_view> names_;
  std::vector<std::uint32_t> order_;
  std::string decoded_;
  std::string values_;
};

}  // namespace tarnwick::json
