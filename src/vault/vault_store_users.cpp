#include <algorithm>
#include <utility>

#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/text.h"
#include "vault/uuid.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

Result<User> acting_admin(const VaultManifest& manifest, std::string_view passphrase) {
  auto acting = find_user_by_passphrase(manifest.users, passphrase);
  if (!acting) return acting;
  if (acting->role != Role::Admin) {
    return std::unexpected(VaultError::access_denied("Only Admin can manage users"));
  }
  return acting;
}

}  // namespace

Result<User> VaultStore::add_user(VaultManifest& manifest, std::string_view username, Role role,
                                  std::string_view new_passphrase,
                                  std::string_view acting_passphrase) const {
  auto acting = acting_admin(manifest, acting_passphrase);
  if (!acting) return acting;
  if (auto error = path_name_error(username, NameKind::User)) return std::unexpected(*error);
  std::string lowered = to_lower_full(username);
  for (const User& existing : manifest.users) {
    if (existing.username == lowered) {
      return std::unexpected(VaultError::user_already_exists(std::string(username)));
    }
  }

  User user;
  user.id = new_uuid_v4();
  user.username = std::move(lowered);
  user.role = role;
  user.created_at = now();
  user.passphrase_fingerprint = compute_fingerprint(new_passphrase);
  manifest.users.push_back(user);

  // In a vault without a vault key every user reads his own copies, so the new user starts with
  // copies of what the acting user holds now, for the environments his role may open.
  if (manifest.vault_key.empty()) {
    for (const ProjectMeta& project : manifest.projects) {
      for (const EnvironmentMeta& environment : project.environments) {
        if (!can_access_environment(role, environment.name)) continue;
        auto source = legacy_config_path(project.name, environment.name, acting->username);
        if (!source) return std::unexpected(source.error());
        if (!path_status(*source, vault_dir()).exists) continue;
        auto text = read_text_file(*source, vault_dir());
        if (!text) return std::unexpected(text.error());
        auto plain = decrypt_with_passphrase(*text, acting_passphrase);
        if (!plain) return std::unexpected(VaultError::invalid_passphrase());
        auto sealed = encrypt_with_passphrase(*plain, new_passphrase);
        if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
        auto dir = config_dir(project.name, environment.name);
        if (!dir) return std::unexpected(dir.error());
        if (auto made = create_dirs(*dir, vault_dir()); !made) return std::unexpected(made.error());
        auto target = legacy_config_path(project.name, environment.name, user.username);
        if (!target) return std::unexpected(target.error());
        if (auto written = write_file_atomic(*target, *sealed, vault_dir()); !written) {
          return std::unexpected(written.error());
        }
      }
    }
  }

  auto path = manifest_path(user.username);
  if (!path) return std::unexpected(path.error());
  const std::string json = manifest_to_pretty_json(manifest);
  auto sealed = encrypt_with_passphrase(json, new_passphrase);
  if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
  if (auto written = write_file_atomic(*path, *sealed, vault_dir()); !written) {
    return std::unexpected(written.error());
  }

  if (auto saved = save_manifest(manifest, acting_passphrase); !saved) {
    return std::unexpected(saved.error());
  }
  return user;
}

Result<void> VaultStore::remove_user(VaultManifest& manifest, std::string_view username,
                                     std::string_view acting_passphrase) const {
  if (auto acting = acting_admin(manifest, acting_passphrase); !acting) {
    return std::unexpected(acting.error());
  }
  if (auto error = path_name_error(username, NameKind::User)) return std::unexpected(*error);
  const std::string lowered = to_lower_full(username);
  const auto target = std::find_if(manifest.users.begin(), manifest.users.end(),
                                   [&](const User& u) { return u.username == lowered; });
  if (target == manifest.users.end()) {
    return std::unexpected(VaultError::user_not_found(std::string(username)));
  }
  if (target->role == Role::Admin) {
    const auto admins = std::count_if(manifest.users.begin(), manifest.users.end(),
                                      [](const User& u) { return u.role == Role::Admin; });
    if (admins < 2)
      return std::unexpected(VaultError::access_denied("Cannot remove the last admin"));
  }
  manifest.users.erase(target);

  // Copies are deleted in either storage mode: a vault that once had no vault key may still hold
  // copies named after him.
  for (const ProjectMeta& project : manifest.projects) {
    for (const EnvironmentMeta& environment : project.environments) {
      auto copy = legacy_config_path(project.name, environment.name, lowered);
      if (!copy) return std::unexpected(copy.error());
      if (!path_status(*copy, vault_dir()).exists) continue;
      if (auto removed = remove_file(*copy, vault_dir()); !removed) return removed;
    }
  }
  auto path = manifest_path(lowered);
  if (!path) return std::unexpected(path.error());
  if (path_status(*path, vault_dir()).exists) {
    if (auto removed = remove_file(*path, vault_dir()); !removed) return removed;
  }
  return save_manifest(manifest, acting_passphrase);
}

}  // namespace tarnwick
