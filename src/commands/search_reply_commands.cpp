/*
 * Searches the vault for the open session, with the store writing its hits straight into a
 * SearchHitsWriter whose taken text becomes the reply body.
 */
#include "commands/commands.h"

namespace tarnwick {

Result<std::string> search_configs_body(AppState& state, const std::string& query) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  SearchHitsWriter reply;
  Result<void> searched =
      s.store.write_search_hits(query, s.username, s.passphrase, s.manifest, reply);
  if (!searched) return std::unexpected(std::move(searched.error()));
  return reply.take();
}

}  // namespace tarnwick
