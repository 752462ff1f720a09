#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vault/files.h"
#include "vault/text.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {

namespace {

// The first entry equal to `name` ignoring ASCII case; failing that, the first whose folder `name`
// would name (the same full lower case), which must not become a second entry over that folder.
template <class Meta>
std::optional<std::size_t> find_by_name(const std::vector<Meta>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (ascii_iequals(list[i].name, name)) return i;
  }
  const std::string folder = to_lower_full(name);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (to_lower_full(list[i].name) == folder) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_project_index(const std::vector<ProjectMeta>& projects,
                                              std::string_view name) {
  return find_by_name(projects, name);
}

std::optional<std::size_t> find_environment_index(const std::vector<EnvironmentMeta>& environments,
                                                  std::string_view name) {
  return find_by_name(environments, name);
}

bool project_name_taken(const std::vector<ProjectMeta>& projects, std::string_view name,
                        std::size_t index) {
  // Names equal ignoring ASCII case have the same folder too.
  const std::string folder = to_lower_full(name);
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i != index && to_lower_full(projects[i].name) == folder) return true;
  }
  return false;
}

VaultError project_not_found_error(std::string_view name) {
  return VaultError::config_not_found(std::string(name), std::string());
}

void remove_environment_meta(std::vector<EnvironmentMeta>& environments, std::string_view name) {
  // Every entry of the folder that goes, which includes every one equal ignoring ASCII case.
  const std::string folder = to_lower_full(name);
  std::erase_if(environments, [&folder](const EnvironmentMeta& meta) {
    return to_lower_full(meta.name) == folder;
  });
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
  const bool moves = *old_dir != *new_dir && path_status(*old_dir, vault_dir()).exists;
  if (moves) {
    // A link in the way is left to the rename, which refuses it by name.
    const PathStatus target = path_status(*new_dir, vault_dir());
    if (target.exists && !target.is_link) {
      return std::unexpected(
          VaultError::access_denied("Target project directory already exists on disk"));
    }
  }

  // The manifest is sealed with the new name before the folder moves; a refusal of either puts the
  // old name back.
  std::string& name = manifest.projects[*index].name;
  std::string previous = std::exchange(name, std::string(trimmed));
  auto sealed = seal_manifest(*this, manifest, passphrase);
  if (!sealed) {
    name = std::move(previous);
    return std::unexpected(sealed.error());
  }
  if (moves) {
    if (auto moved = rename_dir(*old_dir, *new_dir, vault_dir()); !moved) {
      name = std::move(previous);
      return moved;
    }
  }
  return write_sealed_manifest(*this, *sealed);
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
  if (!find_environment_index(manifest.projects[*index].environments, environment)) {
    return std::unexpected(
        VaultError::config_not_found(std::string(project), std::string(environment)));
  }

  auto dir = config_dir(project, environment);
  if (!dir) return std::unexpected(dir.error());

  // The manifest as it will stand is sealed before anything is deleted; it replaces the session's
  // only once the folder is gone.
  VaultManifest next = manifest;
  std::vector<EnvironmentMeta>& left = next.projects[*index].environments;
  remove_environment_meta(left, environment);
  const bool emptied = left.empty();
  if (emptied) next.projects.erase(next.projects.begin() + static_cast<std::ptrdiff_t>(*index));
  auto sealed = seal_manifest(*this, next, passphrase);
  if (!sealed) return std::unexpected(sealed.error());

  if (path_status(*dir, vault_dir()).exists) {
    if (auto removed = remove_tree(*dir, vault_dir()); !removed) return removed;
  }
  if (emptied) {
    auto folder = project_dir(project);
    // A project folder that still holds something no metadata names stays where it is; that is
    // no reason to keep an empty project in the list.
    if (folder && path_status(*folder, vault_dir()).exists) {
      (void)remove_empty_dir(*folder, vault_dir());
    };
  }
  manifest = std::move(next);
  return write_sealed_manifest(*this, *sealed);
}

}  // namespace tarnwick
