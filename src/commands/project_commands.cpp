/*
 * Renames a project or deletes an environment for the open session, refusing when the vault is
 * locked. The store changes the session's manifest in place, and each reply is the manifest's
 * project list after that change.
 */
#include <utility>

#include "commands/commands.h"

namespace tarnwick {

Result<std::vector<ProjectMeta>> rename_project(AppState& state, const std::string& old_name,
                                                const std::string& new_name) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<void> renamed = s.store.rename_project(s.manifest, old_name, new_name, s.passphrase);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  // The list is read only after the store has succeeded, so it already shows the change; it is
  // returned by value as a copy of the session's list.
  return s.manifest.projects;
}

Result<std::vector<ProjectMeta>> delete_environment(AppState& state, const std::string& project,
                                                    const std::string& environment) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  Result<void> deleted = s.store.delete_environment(s.manifest, project, environment, s.passphrase);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return s.manifest.projects;
}

}  // namespace tarnwick
