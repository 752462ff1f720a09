#pragma once

// The flattened form of a document: every leaf under its key path, the member names from the root
// joined with ":" (database:host). Only objects are descended; arrays and scalars are leaves kept
// whole; empty objects give nothing; a root that is not an object gives no entries. Pure functions,
// any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"
#include "vault/records.h"

namespace tarnwick {

// The map of `value` under `prefix` (the empty prefix for a whole document). When two members give
// the same key path (a name holding ":"), the one visited later in ascending name order wins.
// `whole`, when it is a node below `value`, is held as one leaf even if it is an object.
FlattenedMap flatten_json(const json::Value& value, std::string_view prefix,
                          const json::Value* whole = nullptr);

}  // namespace tarnwick

namespace tarnwick {

// Appends the compact text of the flattened form of `document` (braces included), exactly as the
// FlattenedMap that flatten_json gives would be written member by member, without building that
// map: the same key paths in the same sorted order, the same winner when names holding ":" make
// two leaves read the same. `whole`, when it is a node of `document`, is written as one leaf even
// if it is an object, as flatten_json holds it. Answers the number of members written.
std::uint64_t append_flattened(std::string& out, const json::Value& document,
                               const json::Value* whole = nullptr);

}  // namespace tarnwick
