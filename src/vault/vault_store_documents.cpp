/*
 * Builds config entries and moves their encrypted text to and from disk. Writes pick a target with
 * prepare_config_target: the shared config.enc sealed under the decoded vault key when one is
 * given, else the user's legacy copy sealed under the passphrase. write_config_file encrypts a
 * separate text, while write_config_buffer seals the buffer it is handed. Reads go through
 * load_config_text, which checks the user and the role, forms both paths, prefers the shared file
 * and falls back to the legacy copy; load_config then parses that text into an entry.
 */
#include <cstring>
#include <optional>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/flatten.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {

ConfigEntry make_config_entry(std::string project, std::string environment, json::Value data) {
  ConfigEntry entry;
  // flatten_json runs before `data` is moved into the entry, while the argument still holds the
  // document.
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

namespace {

// Where an entry is written: the shared file under the vault key, else the user's legacy copy.
struct ConfigTarget {
  std::string path;
  std::optional<Key> key;  // set for the shared file
};

// The target's folder is made; its path is formed before anything is created, so a refused user
// name leaves no folder.
Result<ConfigTarget> prepare_config_target(const VaultStore& store, std::string_view project,
                                           std::string_view environment, std::string_view vault_key,
                                           std::string_view username, std::string_view vault_dir) {
  // The environment folder's path is formed first, which checks the project and environment names,
  // so a bad name fails before any folder is created.
  auto dir = store.config_dir(project, environment);
  if (!dir) return std::unexpected(dir.error());
  ConfigTarget target;
  if (vault_key.empty()) {
    auto legacy = store.legacy_config_path(project, environment, username);
    if (!legacy) return std::unexpected(legacy.error());
    target.path = std::move(*legacy);
  }
  if (auto made = create_dirs(*dir, vault_dir); !made) return std::unexpected(made.error());
  // In key mode the folder is made before the key is decoded, so a key that does not decode fails
  // as InvalidPassphrase with the environment folder already in place.
  if (!vault_key.empty()) {
    target.key = decode_vault_key(vault_key);
    if (!target.key) return std::unexpected(VaultError::invalid_passphrase());
    target.path = join_path(*dir, "config.enc");
  }
  return target;
}

}  // namespace

Result<void> VaultStore::write_config_file(std::string_view project, std::string_view environment,
                                           std::string_view text, std::string_view vault_key,
                                           std::string_view username,
                                           std::string_view passphrase) const {
  auto target =
      prepare_config_target(*this, project, environment, vault_key, username, vault_dir());
  if (!target) return std::unexpected(target.error());
  // target->key is set only when a vault key was passed, so the sealing here follows
  // prepare_config_target's choice; an encryption failure is wrapped as a Crypto error.
  auto sealed = target->key ? encrypt_with_key(text, *target->key)
                            : encrypt_with_passphrase(text, passphrase);
  if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
  return write_file_atomic(target->path, *sealed, vault_dir());
}

Result<void> VaultStore::write_config_buffer(std::string_view project, std::string_view environment,
                                             std::string& buffer, std::string_view vault_key,
                                             std::string_view username,
                                             std::string_view passphrase) const {
  auto target =
      prepare_config_target(*this, project, environment, vault_key, username, vault_dir());
  if (!target) return std::unexpected(target.error());
  // Under the vault key the text is sealed inside `buffer` itself, in the kNonceSize bytes of room
  // at its front, and that buffer is written as is, with no second copy of the text.
  if (target->key) {
    if (auto sealed = seal_with_key_in_place(buffer, *target->key); !sealed) {
      return std::unexpected(VaultError::crypto(sealed.error()));
    }
    return write_file_atomic(target->path, buffer, vault_dir());
  }
  // Passphrase sealing builds a new blob, so only the text after the reserved room is passed: a
  // buffer of kNonceSize + 100 bytes seals its last 100.
  auto sealed = encrypt_with_passphrase(std::string_view(buffer).substr(kNonceSize), passphrase);
  if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
  return write_file_atomic(target->path, *sealed, vault_dir());
}

namespace {

Result<ConfigEntry> read_entry(const std::string& plain) {
  auto entry = parse_config_entry(plain);
  // A parse failure is reported as Serialization, carrying the parser's message.
  if (!entry) return std::unexpected(VaultError::serialization(entry.error().to_string()));
  return std::move(*entry);
}

}  // namespace

Result<std::string> VaultStore::load_config_text(std::string_view project,
                                                 std::string_view environment,
                                                 std::string_view username,
                                                 std::string_view passphrase,
                                                 const VaultManifest& manifest) const {
  // The user is looked up by exact stored name before any path is formed, so an unknown user
  // answers UserNotFound even when the project name is bad.
  auto found = find_user_by_name(manifest.users, username);
  if (!found) return std::unexpected(std::move(found.error()));
  const User* user = *found;
  // Access is decided from the role and the environment name alone; a refusal is AccessDenied
  // naming both.
  if (!can_access_environment(user->role, environment)) {
    return std::unexpected(VaultError::access_denied(std::string(role_display_text(user->role)) +
                                                     " role cannot access " +
                                                     std::string(environment) + " environment"));
  }
  // Both paths are formed up front, so a name that breaks the path-name rule fails here even when
  // only one of the files would be read.
  auto shared = shared_config_path(project, environment);
  if (!shared) return std::unexpected(shared.error());
  auto legacy = legacy_config_path(project, environment, username);
  if (!legacy) return std::unexpected(legacy.error());

  // The shared file is tried only when the vault key decodes; an empty or undecodable key, like an
  // absent shared file, falls through to the legacy copy.
  if (!manifest.vault_key.empty()) {
    if (const auto key = decode_vault_key(manifest.vault_key)) {
      // The file's text becomes the plaintext in the same buffer: an entry may be as large as a
      // whole document, and no second copy of it is made.
      if (auto text = read_text_file_if_present(*shared, vault_dir())) {
        // A shared file that is present but cannot be read returns its read error; the legacy copy
        // is not tried.
        if (!*text) return std::unexpected(text->error());
        std::string& buffer = **text;
        auto plain = open_with_key_in_place(buffer, *key);
        // Any failure to open, whether a wrong key or a damaged file, is reported as
        // InvalidPassphrase.
        if (!plain) return std::unexpected(VaultError::invalid_passphrase());
        // The plaintext is at the buffer's start.
        buffer.resize(plain->size());
        return std::move(buffer);
      }
    }
  }

  auto text = read_text_file_if_present(*legacy, vault_dir());
  // The outer empty result means no legacy copy exists, which answers ConfigNotFound; an inner
  // error is a read failure and is passed on.
  if (!text) {
    return std::unexpected(
        VaultError::config_not_found(std::string(project), std::string(environment)));
  }
  if (!*text) return std::unexpected(text->error());
  // Legacy copies are sealed under the user's own passphrase; a wrong passphrase and a damaged
  // blob both give InvalidPassphrase.
  auto plain = decrypt_with_passphrase(**text, passphrase);
  if (!plain) return std::unexpected(VaultError::invalid_passphrase());
  return std::move(*plain);
}

Result<ConfigEntry> VaultStore::load_config(std::string_view project, std::string_view environment,
                                            std::string_view username, std::string_view passphrase,
                                            const VaultManifest& manifest) const {
  // Reading and parsing are split so that load_config_for_edit shares the same checks and choice
  // of file but parses the text its own way.
  auto plain = load_config_text(project, environment, username, passphrase, manifest);
  if (!plain) return std::unexpected(std::move(plain.error()));
  return read_entry(*plain);
}

}  // namespace tarnwick
