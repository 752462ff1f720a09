/*
 * Opens, reports and ends the vault session kept in AppState. init_vault and unlock_vault do all
 * their vault work on a local VaultStore without taking the state lock, then hand the manifest and
 * user to open_session. open_session takes the lock, ends any current session and places the new
 * one. lock_vault only ends the session, and get_session reads the user and projects back from it.
 * editing_role_refusal turns a role into an access-denied error, or into nothing.
 */
#include <utility>

#include "commands/commands.h"
#include "vault/text.h"

namespace tarnwick {

namespace {

// Swaps in a new session; the vault work that produced it has already succeeded, so the lock is
// held only for the swap and a failed init or unlock never gets here.
SessionInfo open_session(AppState& state, std::string vault_path, VaultManifest manifest,
                         const User& user, const std::string& passphrase) {
  // The reply copies the projects before the manifest is moved into the session.
  SessionInfo reply{user, manifest.projects};
  auto lock = state.lock();
  // Any session already open is ended first, so unlocking while unlocked replaces it.
  lock.end_session();
  lock.session().emplace(Session{VaultStore(std::move(vault_path)), std::move(manifest),
                                 user.username, passphrase, user});
  return reply;
}

}  // namespace

bool check_vault(const std::string& vault_path) { return VaultStore(vault_path).vault_exists(); }

Result<SessionInfo> init_vault(AppState& state, const std::string& vault_path,
                               const std::string& username, const std::string& passphrase) {
  VaultStore store(vault_path);
  Result<VaultManifest> manifest = store.create_vault(username, passphrase);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  // A created vault with no users is refused rather than read at front().
  if (manifest->users.empty()) return std::unexpected(VaultError::user_not_found(username));
  User user = manifest->users.front();
  return open_session(state, vault_path, std::move(*manifest), user, passphrase);
}

Result<SessionInfo> unlock_vault(AppState& state, const std::string& vault_path,
                                 const std::string& username, const std::string& passphrase) {
  VaultStore store(vault_path);
  if (!store.vault_exists()) return std::unexpected(VaultError::vault_not_found(vault_path));
  // The name is fully lower-cased before loading and matching, so "Alice" finds the stored
  // "alice".
  const std::string lowered = to_lower_full(username);
  Result<VaultManifest> manifest = store.load_manifest(lowered, passphrase);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const User* found = nullptr;
  for (const User& user : manifest->users) {
    if (user.username == lowered) {
      found = &user;
      break;
    }
  }
  // The error names the user as typed, not the lowered form.
  if (found == nullptr) return std::unexpected(VaultError::user_not_found(username));
  User user = *found;
  return open_session(state, vault_path, std::move(*manifest), user, passphrase);
}

void lock_vault(AppState& state) {
  auto lock = state.lock();
  lock.end_session();
}

std::expected<SessionInfo, std::string> get_session(AppState& state) {
  auto lock = state.lock();
  // A locked state gives plain text here, not a VaultError as the user commands do.
  if (!lock) return std::unexpected(std::string(kVaultLocked));
  return SessionInfo{lock->user, lock->manifest.projects};
}

std::optional<VaultError> editing_role_refusal(Role role) {
  // Only Viewer and Developer are refused; every other role gets nullopt.
  if (role == Role::Viewer || role == Role::Developer) {
    return VaultError::access_denied(std::string(role_display_text(role)) +
                                     " role cannot update configs");
  }
  return std::nullopt;
}

}  // namespace tarnwick
