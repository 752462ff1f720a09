#pragma once

// The two readers behind Reader::value(): the fast one, which builds arrays and objects into an
// arena and gives up (without a message) on anything it does not take, and the exact one, which
// gives every message and position. Whatever the fast reader takes, the exact reader takes too and
// reads as an equal value; the fuzz target checks both directions.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"

namespace tarnwick::json::detail {

// One array or object starting at text[index], inside `depth` levels already open. On success
// `index` is just past it. Nothing when the text there is not an array or object, is malformed,
// nests past max_depth, or holds a number that does not read as a finite double without rounding to
// zero: the exact reader decides those.
std::optional<Value> read_fast(std::string_view text, std::size_t& index, std::size_t depth);

// The whole text as one value, with blanks around it, by the fast reader alone (nothing for a
// scalar at the top) or by the exact reader alone.
std::optional<Value> parse_fast(std::string_view text);
std::expected<Value, Error> parse_exact(std::string_view text);

}  // namespace tarnwick::json::detail
