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

namespace tarnwick::json {

namespace detail {
struct SortKey;
}  // namespace detail

class CompactCopy {
 public:
  CompactCopy();
  ~CompactCopy();
  CompactCopy(const CompactCopy&) = delete;
  CompactCopy& operator=(const CompactCopy&) = delete;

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
  CanonicalScan canonical_;
  // any_order_object's members, in the order read: where each name and value is. A value already
  // in the writer's form is its bytes in the text; only one written again is kept, in values_. A
  // name with escapes is kept unescaped, in decoded_. Offsets fit in 32 bits, as entries are far
  // smaller than 2 GiB; the top bit of a size says which buffer holds the bytes.
  struct Member {
    std::uint32_t name;        // the raw content's offset in the text, or in decoded_
    std::uint32_t name_size;   // | kInOwnBuffer when the name had escapes
    std::uint32_t value;       // offset in the text, or in values_
    std::uint32_t value_size;  // | kInOwnBuffer when the value was written again
  };
  static constexpr std::uint32_t kInOwnBuffer = std::uint32_t{1} << 31;
  std::vector<Member> members_;
  std::vector<detail::SortKey> keys_;
  std::vector<detail::SortKey> sort_room_;  // the sort deals keys out of it
  std::string decoded_;
  std::string values_;
  std::string scratch_;
};

}  // namespace tarnwick::json
