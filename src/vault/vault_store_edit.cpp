#include <utility>

#include "json/reader.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/secure_memory.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {

namespace {

// The entry from its decrypted text, without the stored flattened form.
Result<ConfigEntry> read_entry_data(std::string_view plain) {
  auto entry = parse_config_entry_data(plain);
  if (!entry) return std::unexpected(VaultError::serialization(entry.error().to_string()));
  return std::move(*entry);
}

}  // namespace

Result<ConfigEntry> VaultStore::load_config_for_edit(
    std::string_view project, std::string_view environment, std::string_view username,
    std::string_view passphrase, const VaultManifest& manifest, std::size_t& text_size) const {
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
      // The file's text becomes the plaintext in the same buffer, which is wiped once read.
      auto text = read_text_file(*shared, vault_dir());
      if (!text) return std::unexpected(text.error());
      std::string& buffer = *text;
      auto plain = open_with_key_in_place(buffer, *key);
      if (!plain) return std::unexpected(VaultError::invalid_passphrase());
      text_size = plain->size();
      Result<ConfigEntry> entry = read_entry_data(*plain);
      secure_wipe(buffer.data(), buffer.size());
      return entry;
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
  text_size = plain->size();
  Result<ConfigEntry> entry = read_entry_data(*plain);
  secure_wipe(plain->data(), plain->size());
  return entry;
}

}  // namespace tarnwick
