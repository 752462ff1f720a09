#include <utility>

#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/secure_memory.h"
#include "vault/text.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

enum class WriteMode { Store, Update };

EnvironmentMeta new_environment_meta(std::string_view name, std::uint64_t count) {
  EnvironmentMeta meta;
  meta.name = std::string(name);
  meta.property_count = count;
  meta.stored_at = now();
  meta.updated_at = now();
  return meta;
}

EnvironmentMeta* find_environment(ProjectMeta& project, std::string_view name) {
  auto index = find_environment_index(project.environments, name);
  return index ? &project.environments[*index] : nullptr;
}

// Who may write: Admin stores, Admin and Editor update.
Result<User> acting_writer(WriteMode mode, const VaultManifest& manifest,
                           std::string_view passphrase) {
  auto acting = find_user_by_passphrase(manifest.users, passphrase);
  if (!acting) return std::unexpected(acting.error());
  if (mode == WriteMode::Store && acting->role != Role::Admin) {
    return std::unexpected(VaultError::access_denied("Only Admin can store configs"));
  }
  if (mode == WriteMode::Update && acting->role != Role::Admin && acting->role != Role::Editor) {
    return std::unexpected(VaultError::access_denied(std::string(role_display_text(acting->role)) +
                                                     " role cannot update configs"));
  }
  return acting;
}

// After the document is written: its metadata refreshed (created too when storing), the manifest
// saved.
Result<void> record_write(const VaultStore& store, WriteMode mode, std::string_view project,
                          std::string_view environment, std::uint64_t count,
                          VaultManifest& manifest, std::string_view passphrase) {
  ProjectMeta* meta = nullptr;
  if (auto index = find_project_index(manifest.projects, project))
    meta = &manifest.projects[*index];
  if (meta != nullptr) {
    if (EnvironmentMeta* env = find_environment(*meta, environment)) {
      env->property_count = count;
      env->updated_at = now();
    } else if (mode == WriteMode::Store) {
      meta->environments.push_back(new_environment_meta(environment, count));
    }
  } else if (mode == WriteMode::Store) {
    ProjectMeta created;
    created.name = std::string(project);
    created.environments.push_back(new_environment_meta(environment, count));
    created.created_at = now();
    manifest.projects.push_back(std::move(created));
  }
  return store.save_manifest(manifest, passphrase);
}

// The steps shared by store and update; they differ only in who may write and in whether missing
// metadata is created.
Result<ConfigEntry> write_document(const VaultStore& store, WriteMode mode,
                                   std::string_view project, std::string_view environment,
                                   json::Value data, VaultManifest& manifest,
                                   std::string_view passphrase) {
  auto acting = acting_writer(mode, manifest, passphrase);
  if (!acting) return std::unexpected(acting.error());

  ConfigEntry entry =
      make_config_entry(std::string(project), std::string(environment), std::move(data));
  auto text = config_entry_text(entry);
  if (!text) return std::unexpected(text.error());
  if (auto written = store.write_config_file(project, environment, *text, manifest.vault_key,
                                             acting->username, passphrase);
      !written) {
    return std::unexpected(written.error());
  }
  const auto count = static_cast<std::uint64_t>(entry.flattened.size());
  if (auto saved = record_write(store, mode, project, environment, count, manifest, passphrase);
      !saved) {
    return std::unexpected(saved.error());
  }
  return entry;
}

// Wipes a buffer that may still hold an entry's plaintext when the scope ends.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { secure_wipe(text); }
};

}  // namespace

Result<ConfigEntry> VaultStore::store_config(std::string_view project, std::string_view environment,
                                             json::Value data, VaultManifest& manifest,
                                             std::string_view passphrase) const {
  return write_document(*this, WriteMode::Store, project, environment, std::move(data), manifest,
                        passphrase);
}

Result<ConfigEntry> VaultStore::update_config(std::string_view project,
                                              std::string_view environment, json::Value data,
                                              VaultManifest& manifest,
                                              std::string_view passphrase) const {
  return write_document(*this, WriteMode::Update, project, environment, std::move(data), manifest,
                        passphrase);
}

namespace {

// The room a text of `text_size` bytes needs to be sealed in place under the vault key: the nonce
// in front, the tag behind, all of it as Base64 (4/3), so that sealing does not move the text.
std::size_t sealed_room(std::size_t text_size) {
  return (kNonceSize + text_size + kTagSize + 2) / 3 * 4;
}

// update_edited_config and store_document: the entry text of `data` written straight from the
// document into the buffer it is sealed in, then the metadata and the manifest. `text_hint` is
// about the size of the entry text (a bigger text only costs the buffer a growth). With `release`
// set (`data` itself, which the caller gives up) the document is dropped as soon as its text is
// written, before the buffer grows to the sealed size, so the two never weigh at once; otherwise
// the sealed size is reserved at once, beside the document the caller keeps.
Result<SavedEdit> write_document_text(const VaultStore& store, WriteMode mode,
                                      std::string_view project, std::string_view environment,
                                      const json::Value& data, json::Value* release,
                                      VaultManifest& manifest, std::string_view passphrase,
                                      std::size_t text_hint) {
  auto acting = acting_writer(mode, manifest, passphrase);
  if (!acting) return std::unexpected(acting.error());
  // As config_entry_text refuses it: deeper text would be written but never open again.
  if (json::depth(data) > kMaxDocumentDepth) {
    return std::unexpected(VaultError::serialization("recursion limit exceeded"));
  }

  const std::size_t expected = text_hint + text_hint / 64 + 4096;
  std::string buffer;
  WipeOnExit wipe{buffer};
  buffer.reserve(release != nullptr ? kNonceSize + expected + kTagSize : sealed_room(expected));
  buffer.append(kNonceSize, '\0');
  const UtcInstant stored_at = now();
  const UtcInstant updated_at = now();
  const std::uint64_t count =
      append_config_entry_text(buffer, project, environment, data, stored_at, updated_at);
  const std::size_t text_size = buffer.size() - kNonceSize;
  if (release != nullptr) {
    *release = json::Value();
    if (buffer.capacity() < sealed_room(text_size)) {
      std::string room;
      room.reserve(sealed_room(text_size));
      room.append(buffer);
      buffer.swap(room);
      secure_wipe(room);
    }
  }
  if (auto written = store.write_config_buffer(project, environment, buffer, manifest.vault_key,
                                               acting->username, passphrase);
      !written) {
    return std::unexpected(written.error());
  }
  // The sealed text is on disk: let it go before the manifest is sealed and written.
  std::string().swap(buffer);
  if (auto saved = record_write(store, mode, project, environment, count, manifest, passphrase);
      !saved) {
    return std::unexpected(saved.error());
  }
  return SavedEdit{count, updated_at, text_size};
}

}  // namespace

Result<SavedEdit> VaultStore::update_edited_config(std::string_view project,
                                                   std::string_view environment,
                                                   const json::Value& data, VaultManifest& manifest,
                                                   std::string_view passphrase,
                                                   std::size_t size_hint) const {
  return write_document_text(*this, WriteMode::Update, project, environment, data, nullptr,
                             manifest, passphrase, size_hint);
}

Result<SavedEdit> VaultStore::store_document(std::string_view project, std::string_view environment,
                                             json::Value data, VaultManifest& manifest,
                                             std::string_view passphrase,
                                             std::size_t document_size) const {
  // The entry holds the document and its flattened form, whose key paths repeat the names above
  // each leaf: about twice the document's text, often more.
  return write_document_text(*this, WriteMode::Store, project, environment, data, &data, manifest,
                             passphrase, 3 * document_size);
}

}  // namespace tarnwick
