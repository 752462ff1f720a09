/*
 * Builds the reference answers that command replies are checked against: a flattened map with the
 * node at a path kept whole, and search hits read under the session lock.
 */
#include "commands/support/oracles.h"

#include <string>

#include "commands/commands.h"
#include "vault/flatten.h"

namespace tarnwick::testing {

FlattenedMap flattened_with_value_whole(const json::Value& document, const NodePath& path) {
  const json::Value* node = &document;
  for (const PathStep& step : path) {
    if (step.is_index) {
      node = node->is_array() && step.index < node->as_array().size()
                 ? &node->as_array()[step.index]
                 : nullptr;
    } else {
      node = node->find(step.name);
    }
    // A step that finds nothing, or an index past the array's end, stops the walk, so flatten_json
    // gets a null node.
    if (node == nullptr) break;
  }
  return flatten_json(document, "", node);
}

Result<void> search_configs(AppState& state, const std::string& query,
                            const SearchHitReceiver& receive) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  return for_each_search_hit(s.store, query, s.username, s.passphrase, s.manifest, receive);
}

}  // namespace tarnwick::testing
