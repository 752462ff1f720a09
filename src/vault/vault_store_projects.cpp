#include <algorithm>
#include <utility>

#include "vault/files.h"
#include "vault/text.h"
#include "vault/vault_store.h"

namespace tarnwick {

std::optional<std::size_t> find_project_index(const std::vector<ProjectMeta>& projects,
                                              std::string_view name) {
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (ascii_iequals(projects[i].name, name)) return i;
  }
  return std::nullopt;
}

bool project_name_taken(const std::vector<ProjectMeta>& projects, std::string_view name,
                        std::size_t index) {
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i != index && ascii_iequals(projects[i].name, name)) return true;
  }
  return false;
}

VaultError project_not_found_error(std::string_view name) {
  return VaultError::config_not_found(std::string(name), std::string());
}

void remove_environment_meta(std::vector<EnvironmentMeta>& environments, std::string_view name) {
  std::erase_if(environments,
                [name](const EnvironmentMeta& meta) { return ascii_iequals(meta.name, name); });
}

namespace {

Result<void> require_admin(const VaultManifest& manifest, std::string_view passphrase,
                           const char* refusal) {
  auto acting = find_user_by_passphrase(manifest.users, passphrase);
  if (!acting) return std::unexpected(acting.error());
  if (acting->role != Role::Admin) return std::unexpected(VaultError::access_denied(refusal));
  return {};
}

}  // namespace

Result<void> VaultStore::rename_project(VaultManifest& manifest, std::string_view old_name,
                                        std::string_view new_name,
                                        std::string_view passphrase) const {
  if (auto allowed = require_admin(manifest, passphrase, "Only Admin can rename projects");
      !allowed) {
    return allowed;
  }
  const std::string_view trimmed = trim_white_space(new_name);
  if (auto error = path_name_error(trimmed, NameKind::Project)) return std::unexpected(*error);
  if (auto error = path_name_error(old_name, NameKind::Project)) return std::unexpected(*error);

  const auto index = find_project_index(manifest.projects, old_name);
  if (!index) return std::unexpected(project_not_found_error(old_name));
  if (project_name_taken(manifest.projects, trimmed, *index)) {
    return std::unexpected(VaultError::user_already_exists(
        "A project named '" + std::string(trimmed) + "' already exists"));
  }

  auto old_dir = project_dir(old_name);
  if (!old_dir) return std::unexpected(old_dir.error());
  auto new_dir = project_dir(trimmed);
  if (!new_dir) return std::unexpected(new_dir.error());
  // Both paths share the configs folder and differ only in their last component, so comparing the
  // texts compares the paths component by component.
  if (*old_dir != *new_dir && path_status(*old_dir, vault_dir()).exists) {
    // A link in the way is left to the rename, which refuses it by name.
    const PathStatus target = path_status(*new_dir, vault_dir());
    if (target.exists && !target.is_link) {
      return std::unexpected(
          VaultError::access_denied("Target project directory already exists on disk"));
    }
    if (auto moved = rename_dir(*old_dir, *new_dir, vault_dir()); !moved) return moved;
  }

  manifest.projects[*index].name = std::string(trimmed);
  return save_manifest(manifest, passphrase);
}

Result<void> VaultStore::delete_environment(VaultManifest& manifest, std::string_view project,
                                            std::string_view environment,
                                            std::string_view passphrase) const {
  if (auto allowed = require_admin(manifest, passphrase, "Only Admin can delete environments");
      !allowed) {
    return allowed;
  }
  if (auto error = path_name_error(project, NameKind::Project)) return std::unexpected(*error);
  if (auto error = path_name_error(environment, NameKind::Environment)) {
    return std::unexpected(*error);
  }

  const auto index = find_project_index(manifest.projects, project);
  if (!index) return std::unexpected(project_not_found_error(project));
  ProjectMeta& meta = manifest.projects[*index];
  const bool listed = std::any_of(
      meta.environments.begin(), meta.environments.end(),
      [environment](const EnvironmentMeta& e) { return ascii_iequals(e.name, environment); });
  if (!listed) {
    return std::unexpected(
        VaultError::config_not_found(std::string(project), std::string(environment)));
  }

  auto dir = config_dir(project, environment);
  if (!dir) return std::unexpected(dir.error());
  if (path_status(*dir, vault_dir()).exists) {
    if (auto removed = remove_tree(*dir, vault_dir()); !removed) return removed;
  }

  remove_environment_meta(meta.environments, environment);
  if (meta.environments.empty()) {
    auto folder = project_dir(project);
    // A project folder that still holds something no metadata names stays where it is; that is
    // no reason to keep an empty project in the list.
    if (folder && path_status(*folder, vault_dir()).exists) {
      (void)remove_empty_dir(*folder, vault_dir());
    };
    manifest.projects.erase(manifest.projects.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  return save_manifest(manifest, passphrase);
}

}  // namespace tarnwick
