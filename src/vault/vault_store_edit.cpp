#include <utility>

#include "json/reader.h"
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
  auto plain = load_config_text(project, environment, username, passphrase, manifest);
  if (!plain) return std::unexpected(std::move(plain.error()));
  text_size = plain->size();
  Result<ConfigEntry> entry = read_entry_data(*plain);
  // The tree holds its own copy of every string: the decrypted text is wiped as soon as it is read.
  secure_wipe(plain->data(), plain->size());
  return entry;
}

}  // namespace tarnwick
