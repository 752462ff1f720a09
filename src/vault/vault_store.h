#pragma once

// The vault on disk and every operation on it.
//
// A VaultStore owns nothing but the root folder's path (as the caller gave it, not normalised). It
// keeps no state between calls: the manifest in memory belongs to the caller (the session), and the
// operations that change it take it by reference and change it in place before they write, so a
// failure after that point leaves the change in memory (nothing is rolled back). Every file is
// written whole and atomically through files.h, so a failed write keeps the previous content.
// Every file call passes root/.vault as the base: the root and .vault may be links (users make
// them), but nothing below .vault is reached through one.
//
// Threads: the operations run to completion on the caller's thread with blocking file calls and
// take no lock; the caller serialises calls that share a manifest (the session's mutex).
//
// Layout under the root (<p> and <e> the folders of a project and of one of its environments):
//   .vault/manifest_<user>.enc                the user's copy of the manifest (passphrase blob)
//   .vault/configs/<p>/<e>/config.enc         the shared document (key blob)
//   .vault/configs/<p>/<e>/config_<user>.enc  a legacy per-user copy (passphrase blob)
// Project and environment folders are the names in full Unicode lower case; user names are put in
// as passed (every caller passes a stored, lower-case name).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "vault/errors.h"
#include "vault/records.h"

namespace tarnwick {

class SearchHitsWriter;  // vault/replies.h

// One match of search_configs: names as the manifest stores them, the key path as the document's
// flattened form stores it, and a copy of its value.
struct SearchHit {
  std::string project;
  std::string environment;
  std::string key;
  json::Value value;

  bool operator==(const SearchHit&) const = default;
};

// What update_edited_config or store_document stored, besides the document itself.
struct SavedEdit {
  std::uint64_t property_count = 0;
  UtcInstant updated_at;
  std::size_t text_size = 0;  // of the entry text written
};

class VaultStore {
 public:
  explicit VaultStore(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }

  // --- layout (vault_store_layout.cpp) ---------------------------------------------------------

  // True when root/.vault exists as anything at all; never fails, creates nothing.
  bool vault_exists() const;

  // root/.vault and root/.vault/configs. Pure path forming.
  std::string vault_dir() const;
  std::string configs_root() const;

  // The path builders apply the path-name rule to every name they are given (InvalidJson when empty
  // after trimming, AccessDenied otherwise) and touch nothing on disk.
  Result<std::string> project_dir(std::string_view project) const;
  Result<std::string> config_dir(std::string_view project, std::string_view environment) const;
  Result<std::string> shared_config_path(std::string_view project,
                                         std::string_view environment) const;
  Result<std::string> legacy_config_path(std::string_view project, std::string_view environment,
                                         std::string_view username) const;
  Result<std::string> manifest_path(std::string_view username) const;

  // A new vault in vault-key mode with its first user, an Admin named `username` lower-cased.
  // Writes that user's manifest file; one key derivation.
  Result<VaultManifest> create_vault(std::string_view username, std::string_view passphrase) const;

  // Opens `username`'s manifest file (the caller passes the lower-cased name). Whether the user is
  // listed in it is the caller's test. One key derivation.
  Result<VaultManifest> load_manifest(std::string_view username, std::string_view passphrase) const;

  // Writes the manifest to the file of the acting user for `passphrase` only. When no user has the
  // passphrase's fingerprint (an Admin who has just removed himself) nothing is written and the
  // call succeeds. One key derivation when a file is written, none otherwise.
  Result<void> save_manifest(const VaultManifest& manifest, std::string_view passphrase) const;

  // --- documents (vault_store_documents.cpp) ---------------------------------------------------

  // Writes one entry text: config.enc under the vault key when `vault_key` is not empty, else the
  // legacy copy of `username` under `passphrase`. Creates the environment's folder first.
  Result<void> write_config_file(std::string_view project, std::string_view environment,
                                 std::string_view text, std::string_view vault_key,
                                 std::string_view username, std::string_view passphrase) const;

  // Reads the document of `project`/`environment` on behalf of `username` (exact stored name):
  // the shared file when it exists and the vault key is usable, else that user's legacy copy.
  Result<ConfigEntry> load_config(std::string_view project, std::string_view environment,
                                  std::string_view username, std::string_view passphrase,
                                  const VaultManifest& manifest) const;

  // The decrypted entry text load_config reads, with the same checks and errors before it, for
  // readers that take only part of the entry.
  Result<std::string> load_config_text(std::string_view project, std::string_view environment,
                                       std::string_view username, std::string_view passphrase,
                                       const VaultManifest& manifest) const;

  // --- storing (vault_store_store.cpp) ---------------------------------------------------------

  // Admin only: writes the document and creates or refreshes the project's and environment's
  // metadata, then saves the manifest. Returns the entry written.
  Result<ConfigEntry> store_config(std::string_view project, std::string_view environment,
                                   json::Value data, VaultManifest& manifest,
                                   std::string_view passphrase) const;

  // Admin or Editor: writes the document, refreshes metadata that already exists (creates none),
  // then saves the manifest.
  Result<ConfigEntry> update_config(std::string_view project, std::string_view environment,
                                    json::Value data, VaultManifest& manifest,
                                    std::string_view passphrase) const;

  // --- property edits (vault_store_edit.cpp, vault_store_store.cpp) ---------------------------
  // An edit changes one node of a document that may be tens of megabytes: these hold one copy of
  // its text at a time and never build its flattened form.

  // load_config with the same checks, errors and choice of file, the entry's `flattened` left
  // empty (it is checked, not read); `text_size` is the size of the entry's text.
  Result<ConfigEntry> load_config_for_edit(std::string_view project, std::string_view environment,
                                           std::string_view username, std::string_view passphrase,
                                           const VaultManifest& manifest,
                                           std::size_t& text_size) const;

  // update_config of `data` with the same checks, errors, stored text and metadata, the entry
  // written straight from the document and sealed in the buffer that holds its text (reserved
  // once from `size_hint`, about the size of the text). Answers the number of key paths stored
  // and the entry's updated_at.
  Result<SavedEdit> update_edited_config(std::string_view project, std::string_view environment,
                                         const json::Value& data, VaultManifest& manifest,
                                         std::string_view passphrase, std::size_t size_hint) const;

  // store_config of `data` with the same checks, errors, stored text and metadata, without
  // building the entry: its text is written straight from the document, which is dropped before
  // the text is sealed. `document_size` is about the size of the document's text. Answers what
  // update_edited_config answers.
  Result<SavedEdit> store_document(std::string_view project, std::string_view environment,
                                   json::Value data, VaultManifest& manifest,
                                   std::string_view passphrase, std::size_t document_size) const;

  // write_config_file of the entry text held in `buffer` after kNonceSize bytes of room, which
  // a blob under the vault key is sealed in; the buffer's content is left unspecified.
  Result<void> write_config_buffer(std::string_view project, std::string_view environment,
                                   std::string& buffer, std::string_view vault_key,
                                   std::string_view username, std::string_view passphrase) const;

  // --- search (vault_store_search.cpp) ---------------------------------------------------------

  // Key paths containing `query`, both in full Unicode lower case, over every document that
  // `username` (exact stored name) may open, written straight into `out` (search_configs' reply),
  // each value as its compact text: a stored value already in the writer's form is copied from
  // the entry, never built. Documents that fail to load are passed over. The only error is
  // UserNotFound, before any hit. Hits in manifest order of projects and environments.
  Result<void> write_search_hits(std::string_view query, std::string_view username,
                                 std::string_view passphrase, const VaultManifest& manifest,
                                 SearchHitsWriter& out) const;

  // --- projects (vault_store_projects.cpp) -----------------------------------------------------

  // Admin only. The new name is trimmed and stored as typed; the project folder moves along.
  Result<void> rename_project(VaultManifest& manifest, std::string_view old_name,
                              std::string_view new_name, std::string_view passphrase) const;

  // Admin only. Deletes the environment's folder and metadata; an emptied project goes too.
  Result<void> delete_environment(VaultManifest& manifest, std::string_view project,
                                  std::string_view environment, std::string_view passphrase) const;

  // --- users (vault_store_users.cpp) -----------------------------------------------------------

  // Admin only. Appends the new user, writes his first manifest file (and in legacy mode his copies
  // of the documents his role may open), then saves the acting user's file. Returns the new user.
  Result<User> add_user(VaultManifest& manifest, std::string_view username, Role role,
                        std::string_view new_passphrase, std::string_view acting_passphrase) const;

  // Admin only; never the last Admin. Deletes the user's manifest file and every document copy
  // named after him, then saves.
  Result<void> remove_user(VaultManifest& manifest, std::string_view username,
                           std::string_view acting_passphrase) const;

 private:
  std::string root_;
};

// The factory of ConfigEntry: a new entry taking `data` over, with its flattened form and two
// separate clock readings (stored_at, then updated_at). Cannot fail.
ConfigEntry make_config_entry(std::string project, std::string environment, json::Value data);

// Deepest nesting of arrays and objects in a document that can still be read back inside its
// entry (the reader's 127 levels minus the entry's own object).
inline constexpr std::size_t kMaxDocumentDepth = json::max_depth - 1;

// The entry's compact JSON text; Serialization "recursion limit exceeded" when the document nests
// deeper than kMaxDocumentDepth.
Result<std::string> config_entry_text(const ConfigEntry& entry);

}  // namespace tarnwick
