#pragma once

// The slow forms of what the commands write from stored texts: the references their replies are
// checked against. Test use only.

#include <string>

#include "commands/app_state.h"
#include "commands/property_edit.h"
#include "json/value.h"
#include "support/search_oracle.h"
#include "vault/errors.h"
#include "vault/records.h"

namespace tarnwick::testing {

// The flattened map of `document` with the node at `path` held whole, as the reply to an edit
// writes it with append_flattened_with_value_whole.
FlattenedMap flattened_with_value_whole(const json::Value& document, const NodePath& path);

// search_configs read the slow way: under the session lock, every hit's value built and handed to
// `receive` in the order of the reply.
Result<void> search_configs(AppState& state, const std::string& query,
                            const SearchHitReceiver& receive);

}  // namespace tarnwick::testing
