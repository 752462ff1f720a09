#pragma once

// Helpers shared by the parts of the vault store (vault_store_*.cpp) and their tests: finding the
// acting user, the path-name rule and look-ups in the manifest's metadata. Not for callers of
// VaultStore: they go through its operations.

#include <cstddef>
#include <functional>
#include <optional>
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

// Metadata look-ups; names compare ignoring ASCII case only.
std::optional<std::size_t> find_project_index(const std::vector<ProjectMeta>& projects,
                                              std::string_view name);
bool project_name_taken(const std::vector<ProjectMeta>& projects, std::string_view name,
                        std::size_t index);
VaultError project_not_found_error(std::string_view name);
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
