#include <utility>

#include "vault/clock.h"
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

// The steps shared by store and update; they differ only in who may write and in whether missing
// metadata is created.
Result<ConfigEntry> write_document(const VaultStore& store, WriteMode mode,
                                   std::string_view project, std::string_view environment,
                                   json::Value data, VaultManifest& manifest,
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

  if (auto saved = store.save_manifest(manifest, passphrase); !saved) {
    return std::unexpected(saved.error());
  }
  return entry;
}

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

}  // namespace tarnwick
