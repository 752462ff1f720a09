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
  for (EnvironmentMeta& environment : project.environments) {
    if (ascii_iequals(environment.name, name)) return &environment;
  }
  return nullptr;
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

Result<SavedEdit> VaultStore::update_edited_config(std::string_view project,
                                                   std::string_view environment,
                                                   const json::Value& data, VaultManifest& manifest,
                                                   std::string_view passphrase,
                                                   std::size_t size_hint) const {
  auto acting = acting_writer(WriteMode::Update, manifest, passphrase);
  if (!acting) return std::unexpected(acting.error());
  // As config_entry_text refuses it: deeper text would be written but never open again.
  if (json::depth(data) > kMaxDocumentDepth) {
    return std::unexpected(VaultError::serialization("recursion limit exceeded"));
  }

  // Room for the nonce in front and for the blob's Base64 text, which is 4/3 of the sealed bytes,
  // so that sealing in place does not move the text.
  const std::size_t expected = kNonceSize + size_hint + size_hint / 64 + 4096 + kTagSize;
  std::string buffer;
  WipeOnExit wipe{buffer};
  buffer.reserve((expected + 2) / 3 * 4);
  buffer.append(kNonceSize, '\0');
  const UtcInstant stored_at = now();
  const UtcInstant updated_at = now();
  const std::uint64_t count =
      append_config_entry_text(buffer, project, environment, data, stored_at, updated_at);
  if (auto written = write_config_buffer(project, environment, buffer, manifest.vault_key,
                                         acting->username, passphrase);
      !written) {
    return std::unexpected(written.error());
  }
  // The sealed text is on disk: let it go before the manifest is sealed and written.
  std::string().swap(buffer);
  if (auto saved =
          record_write(*this, WriteMode::Update, project, environment, count, manifest, passphrase);
      !saved) {
    return std::unexpected(saved.error());
  }
  return SavedEdit{count, updated_at};
}

}  // namespace tarnwick
