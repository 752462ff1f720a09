#pragma once

// Helpers shared by the parts of the vault store (vault_store_*.cpp) and their tests: finding the
// acting user, the path-name rule and look-ups in the manifest's metadata. Not for callers of
// VaultStore: they go through its operations.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/errors.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick {

// The acting user: the first user, in list order, whose fingerprint equals that of `passphrase`
// (one SHA-256, no key derivation). None: InvalidPassphrase. Returns a copy, so the caller may
// change the list afterwards.
Result<User> find_user_by_passphrase(const std::vector<User>& users, std::string_view passphrase);

// The user whose stored name is `username`, compared as stored (reading and searching name the
// user this way). None: UserNotFound with the name as received. The pointer is into `users`.
Result<const User*> find_user_by_name(const std::vector<User>& users, std::string_view username);

// The path-name rule as an error: nothing when `name` may form part of a path. `kind` picks the
// reason texts ("Project", "Environment" or "User").
enum class NameKind { Project, Environment, User };
std::optional<VaultError> path_name_error(std::string_view name, NameKind kind);

// A manifest file's content sealed ahead of its write. A change of several files seals its
// manifest before the first of them changes, so that the key derivation does not stand between
// that change and the manifest's write: a process cut off in between leaves the change half-done
// only for as long as the file operations take. An empty path means nothing is to be written.
class VaultStore;
struct SealedManifest {
  std::string path;
  std::string text;
};
// VaultStore::save_manifest up to its write: the acting user's file for `passphrase` (an empty
// path when no user has it), sealed under it. One key derivation when there is a file.
Result<SealedManifest> seal_manifest(const VaultStore& store, const VaultManifest& manifest,
                                     std::string_view passphrase);
// The same for the file of `username` (a new user's first copy). One key derivation.
Result<SealedManifest> seal_manifest_for(const VaultStore& store, const VaultManifest& manifest,
                                         std::string_view username, std::string_view passphrase);
Result<void> write_sealed_manifest(const VaultStore& store, const SealedManifest& sealed);

// Metadata look-ups. A name refers to the first entry equal to it ignoring ASCII case; failing
// that, to the first entry whose folder it names (the same full lower case): Café and CAFÉ, Kiosk
// and its spelling with the Kelvin sign, are one entry, since they would share one folder.
std::optional<std::size_t> find_project_index(const std::vector<ProjectMeta>& projects,
                                              std::string_view name);
std::optional<std::size_t> find_environment_index(const std::vector<EnvironmentMeta>& environments,
                                                  std::string_view name);
// Whether a project at another index than `index` has the folder of `name`.
bool project_name_taken(const std::vector<ProjectMeta>& projects, std::string_view name,
                        std::size_t index);
VaultError project_not_found_error(std::string_view name);
// Removes every environment whose folder is that of `name`.
void remove_environment_meta(std::vector<EnvironmentMeta>& environments, std::string_view name);

// A matching member of one entry of a search: its key (a view into the entry text, or into the
// decoded text when the stored key holds escapes) and its value's text, which the skim accepted.
struct SearchMatch {
  std::string_view key;
  std::string_view value;
  // The stored key held no escape, so it holds nothing to escape either: the scan refuses raw
  // quotes and control bytes in a string.
  bool plain_key = true;
};

// The search that VaultStore::write_search_hits writes, one readable document at a time in
// manifest order, its matches in key order; the only error is UserNotFound, before any document.
// Its tests build their reference replies from it.
using SearchDocumentReceiver =
    std::function<void(const ProjectMeta& project, const EnvironmentMeta& environment,
                       const std::vector<SearchMatch>& matches)>;
Result<void> for_each_search_document(const VaultStore& store, std::string_view query,
                                      std::string_view username, std::string_view passphrase,
                                      const VaultManifest& manifest,
                                      const SearchDocumentReceiver& receive);

}  // namespace tarnwick
