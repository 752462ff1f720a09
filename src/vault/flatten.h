#pragma once

// The flattened form of a document: every leaf under its key path, the member names from the root
// joined with ":" (database:host). Only objects are descended; arrays and scalars are leaves kept
// whole; empty objects give nothing; a root that is not an object gives no entries. Pure functions,
// any thread.

#include <string_view>

#include "json/value.h"
#include "vault/records.h"

namespace tarnwick {

// The map of `value` under `prefix` (the empty prefix for a whole document). When two members give
// the same key path (a name holding ":"), the one visited later in ascending name order wins.
FlattenedMap flatten_json(const json::Value& value, std::string_view prefix);

}  // namespace tarnwick
