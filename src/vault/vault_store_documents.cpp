#include <utility>

#include "json/writer.h"
#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/flatten.h"
#include "vault/vault_store.h"

namespace tarnwick {

ConfigEntry make_config_entry(std::string project, std::string environment, json::Value data) {
  ConfigEntry entry;
  entry.flattened = flatten_json(data, "");
  entry.project = std::move(project);
  entry.environment = std::move(environment);
  entry.data = std::move(data);
  entry.stored_at = now();
  entry.updated_at = now();
  return entry;
}

Result<std::string> config_entry_text(const ConfigEntry& entry) {
  // The reader stops at 127 levels and the entry wraps the document in one more; anything deeper
  // would be written but could never be opened again.
  if (json::depth(entry.data) > kMaxDocumentDepth) {
    return std::unexpected(VaultError::serialization("recursion limit exceeded"));
  }
  return entry.serialize();
}

Result<void> VaultStore::write_config_file(std::string_view project, std::string_view environment,
                                           std::string_view text, std::string_view vault_key,
                                           std::string_view username,
                                           std::string_view passphrase) const {
  auto dir = config_dir(project, environment);
  if (!dir) return std::unexpected(dir.error());
  // The copy's path is formed before anything is created, so a refused user name leaves no folder.
  std::string target;
  if (vault_key.empty()) {
    auto legacy = legacy_config_path(project, environment, username);
    if (!legacy) return std::unexpected(legacy.error());
    target = std::move(*legacy);
  }
  if (auto made = create_dirs(*dir, vault_dir()); !made) return made;

  std::string blob;
  if (!vault_key.empty()) {
    const auto key = decode_vault_key(vault_key);
    if (!key) return std::unexpected(VaultError::invalid_passphrase());
    auto sealed = encrypt_with_key(text, *key);
    if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
    blob = std::move(*sealed);
    target = join_path(*dir, "config.enc");
  } else {
    auto sealed = encrypt_with_passphrase(text, passphrase);
    if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
    blob = std::move(*sealed);
  }
  return write_file_atomic(target, blob, vault_dir());
}

namespace {

Result<ConfigEntry> read_entry(const std::string& plain) {
  auto entry = parse_config_entry(plain);
  if (!entry) return std::unexpected(VaultError::serialization(entry.error().to_string()));
  return std::move(*entry);
}

}  // namespace

Result<ConfigEntry> VaultStore::load_config(std::string_view project, std::string_view environment,
                                            std::string_view username, std::string_view passphrase,
                                            const VaultManifest& manifest) const {
  auto found = find_user_by_name(manifest.users, username);
  if (!found) return std::unexpected(std::move(found.error()));
  const User* user = *found;
  if (!can_access_environment(user->role, environment)) {
    return std::unexpected(VaultError::access_denied(std::string(role_display_text(user->role)) +
                                                     " role cannot access " +
                                                     std::string(environment) + " environment"));
  }
  auto shared = shared_config_path(project, environment);
  if (!shared) return std::unexpected(shared.error());
  auto legacy = legacy_config_path(project, environment, username);
  if (!legacy) return std::unexpected(legacy.error());

  if (path_status(*shared, vault_dir()).exists && !manifest.vault_key.empty()) {
    if (const auto key = decode_vault_key(manifest.vault_key)) {
      auto text = read_text_file(*shared, vault_dir());
      if (!text) return std::unexpected(text.error());
      auto plain = decrypt_with_key(*text, *key);
      if (!plain) return std::unexpected(VaultError::invalid_passphrase());
      return read_entry(*plain);
    }
  }

  if (!path_status(*legacy, vault_dir()).exists) {
    return std::unexpected(
        VaultError::config_not_found(std::string(project), std::string(environment)));
  }
  auto text = read_text_file(*legacy, vault_dir());
  if (!text) return std::unexpected(text.error());
  auto plain = decrypt_with_passphrase(*text, passphrase);
  if (!plain) return std::unexpected(VaultError::invalid_passphrase());
  return read_entry(*plain);
}

}  // namespace tarnwick
