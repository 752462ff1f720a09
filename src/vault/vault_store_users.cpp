#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/text.h"
#include "vault/uuid.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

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

  // A file of that name holds someone's manifest: a copy that another Admin wrote when he added
  // the user, which this one does not list. Writing over it would lock that user out.
  auto path = manifest_path(lowered);
  if (!path) return std::unexpected(path.error());
  if (path_status(*path, vault_dir()).exists) {
    return std::unexpected(VaultError::user_already_exists(std::string(username)));
  }

  User user;
  user.id = new_uuid_v4();
  user.username = std::move(lowered);
  user.role = role;
  user.created_at = now();
  user.passphrase_fingerprint = compute_fingerprint(new_passphrase);
  manifest.users.push_back(user);

  // Every key is derived before the first file is written, so that a process cut off on the way
  // leaves the addition half-done only for as long as the writes take.
  struct Copy {
    std::string dir;
    std::string path;
    std::string text;
  };
  std::vector<Copy> copies;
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
        auto target = legacy_config_path(project.name, environment.name, user.username);
        if (!target) return std::unexpected(target.error());
        copies.push_back({std::move(*dir), std::move(*target), std::move(*sealed)});
      }
    }
  }
  auto first_copy = seal_manifest_for(*this, manifest, user.username, new_passphrase);
  if (!first_copy) return std::unexpected(first_copy.error());
  auto acting_file = seal_manifest(*this, manifest, acting_passphrase);
  if (!acting_file) return std::unexpected(acting_file.error());

  for (const Copy& copy : copies) {
    if (auto made = create_dirs(copy.dir, vault_dir()); !made) return std::unexpected(made.error());
    if (auto written = write_file_atomic(copy.path, copy.text, vault_dir()); !written) {
      return std::unexpected(written.error());
    }
  }
  if (auto written = write_sealed_manifest(*this, *first_copy); !written) {
    return std::unexpected(written.error());
  }
  if (auto saved = write_sealed_manifest(*this, *acting_file); !saved) {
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
  std::vector<std::string> copies;
  for (const ProjectMeta& project : manifest.projects) {
    for (const EnvironmentMeta& environment : project.environments) {
      auto copy = legacy_config_path(project.name, environment.name, lowered);
      if (!copy) return std::unexpected(copy.error());
      copies.push_back(std::move(*copy));
    }
  }
  auto path = manifest_path(lowered);
  if (!path) return std::unexpected(path.error());
  // Sealed before the first deletion, so that only file operations lie between it and the save.
  auto sealed = seal_manifest(*this, manifest, acting_passphrase);
  if (!sealed) return std::unexpected(sealed.error());

  for (const std::string& copy : copies) {
    if (!path_status(copy, vault_dir()).exists) continue;
    if (auto removed = remove_file(copy, vault_dir()); !removed) return removed;
  }
  if (path_status(*path, vault_dir()).exists) {
    if (auto removed = remove_file(*path, vault_dir()); !removed) return removed;
  }
  return write_sealed_manifest(*this, *sealed);
}

}  // namespace tarnwick
