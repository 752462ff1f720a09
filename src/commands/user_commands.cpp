/*
 * Runs user administration on the open session. Each command holds the state lock for its whole
 * run and refuses with access_denied when no session is open. It then works on the session's
 * manifest. Adding and removing pass the store the session's passphrase.
 */
#include <optional>
#include <utility>

#include "commands/commands.h"
#include "vault/text.h"

namespace tarnwick {

namespace {

// The role texts are matched after full lower case of the whole text, nothing trimmed, so "Editor"
// and "EDITOR" name Editor while "editor " names nothing.
std::optional<Role> role_from_text(const std::string& text) {
  const std::string lowered = to_lower_full(text);
  for (Role role : {Role::Admin, Role::Editor, Role::Viewer, Role::Developer}) {
    if (lowered == role_json_text(role)) return role;
  }
  return std::nullopt;
}

}  // namespace

Result<User> add_user(AppState& state, const std::string& username, const std::string& role,
                      const std::string& new_passphrase) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  std::optional<Role> parsed = role_from_text(role);
  // Unknown role text is refused before the store is touched, and the message echoes the text as
  // given.
  if (!parsed) return std::unexpected(VaultError::access_denied("Invalid role: " + role));
  return s.store.add_user(s.manifest, username, *parsed, new_passphrase, s.passphrase);
}

Result<void> remove_user(AppState& state, const std::string& username) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  return s.store.remove_user(s.manifest, username, s.passphrase);
}

Result<UserList> list_users(AppState& state) {
  auto lock = state.lock();
  if (!lock) return std::unexpected(VaultError::access_denied(std::string(kVaultLocked)));
  Session& s = *lock.session();
  // Only listing checks the caller's role here; add_user and remove_user make no role check in
  // this file.
  if (s.user.role != Role::Admin) {
    return std::unexpected(VaultError::access_denied("Only Admin can list users"));
  }
  return UserList{s.manifest.users};
}

}  // namespace tarnwick
