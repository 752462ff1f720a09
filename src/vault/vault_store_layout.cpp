/*
 * Forms every path of the vault from the root, checks each name against the path-name rule on the
 * way, and creates, opens and saves manifests. Project and environment names become folders in
 * full lower case, while user names go into file names as passed. Saving is split into
 * seal_manifest, which finds the acting user by passphrase fingerprint and encrypts the pretty
 * JSON under that passphrase, and write_sealed_manifest, which writes the result atomically.
 * Keeping the halves apart lets callers seal before they change other files.
 */
#include <utility>

#include "json/reader.h"
#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/text.h"
#include "vault/uuid.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

constexpr std::string_view kVaultFolder = ".vault";
constexpr std::string_view kConfigsFolder = "configs";
constexpr std::string_view kSharedConfigFile = "config.enc";

}  // namespace

// Maps the three outcomes of check_path_name: a project named "  " gives InvalidJson "Project name
// cannot be empty", one named "a/b" gives AccessDenied "Project name contains invalid characters".
std::optional<VaultError> path_name_error(std::string_view name, NameKind kind) {
  const NameProblem problem = check_path_name(name);
  if (problem == NameProblem::None) return std::nullopt;
  const char* subject = kind == NameKind::Project       ? "Project"
                        : kind == NameKind::Environment ? "Environment"
                                                        : "User";
  if (problem == NameProblem::Empty) {
    return VaultError::invalid_json(std::string(subject) + " name cannot be empty");
  }
  return VaultError::access_denied(std::string(subject) + " name contains invalid characters");
}

Result<User> find_user_by_passphrase(const std::vector<User>& users, std::string_view passphrase) {
  const std::string fingerprint = compute_fingerprint(passphrase);
  for (const User& user : users) {
    if (user.passphrase_fingerprint == fingerprint) return user;
  }
  return std::unexpected(VaultError::invalid_passphrase());
}

// The comparison is exact bytes with no case folding, so "Alice" does not find a user stored as
// "alice".
Result<const User*> find_user_by_name(const std::vector<User>& users, std::string_view username) {
  for (const User& user : users) {
    if (user.username == username) return &user;
  }
  return std::unexpected(VaultError::user_not_found(std::string(username)));
}

// Anything present at the path counts, whether a file, a folder or a link; it is called without a
// base, unlike the calls below .vault.
bool VaultStore::vault_exists() const { return path_status(vault_dir()).exists; }

std::string VaultStore::vault_dir() const { return join_path(root_, kVaultFolder); }

std::string VaultStore::configs_root() const { return join_path(vault_dir(), kConfigsFolder); }

Result<std::string> VaultStore::project_dir(std::string_view project) const {
  if (auto error = path_name_error(project, NameKind::Project)) return std::unexpected(*error);
  // Lower-casing runs only after the name passes the rule, so "Billing" maps to configs/billing.
  return join_path(configs_root(), to_lower_full(project));
}

Result<std::string> VaultStore::config_dir(std::string_view project,
                                           std::string_view environment) const {
  // The project is checked before the environment, so when both names are bad the project's error
  // is returned.
  auto dir = project_dir(project);
  if (!dir) return dir;
  if (auto error = path_name_error(environment, NameKind::Environment)) {
    return std::unexpected(*error);
  }
  return join_path(*dir, to_lower_full(environment));
}

Result<std::string> VaultStore::shared_config_path(std::string_view project,
                                                   std::string_view environment) const {
  auto dir = config_dir(project, environment);
  if (!dir) return dir;
  return join_path(*dir, kSharedConfigFile);
}

Result<std::string> VaultStore::legacy_config_path(std::string_view project,
                                                   std::string_view environment,
                                                   std::string_view username) const {
  auto dir = config_dir(project, environment);
  if (!dir) return dir;
  if (auto error = path_name_error(username, NameKind::User)) return std::unexpected(*error);
  // The user name is inserted without lower-casing: alice gives config_alice.enc inside the
  // environment folder.
  return join_path(*dir, "config_" + std::string(username) + ".enc");
}

Result<std::string> VaultStore::manifest_path(std::string_view username) const {
  if (auto error = path_name_error(username, NameKind::User)) return std::unexpected(*error);
  // The manifest file sits directly in .vault, so alice gives .vault/manifest_alice.enc.
  return join_path(vault_dir(), "manifest_" + std::string(username) + ".enc");
}

Result<VaultManifest> VaultStore::create_vault(std::string_view username,
                                               std::string_view passphrase) const {
  // The name is checked as given, before lower-casing, and before anything on disk is looked at or
  // created.
  if (auto error = path_name_error(username, NameKind::User)) return std::unexpected(*error);
  if (vault_exists()) return std::unexpected(VaultError::vault_already_exists(vault_dir()));
  // Folders are created before the manifest is built and saved, so a failure to save leaves .vault
  // and configs in place.
  if (auto made = create_dirs(configs_root(), vault_dir()); !made)
    return std::unexpected(made.error());

  User user;
  user.id = new_uuid_v4();
  user.username = to_lower_full(username);
  user.role = Role::Admin;
  user.created_at = now();
  user.passphrase_fingerprint = compute_fingerprint(passphrase);

  VaultManifest manifest;
  manifest.version = "1.0.0";
  manifest.created_at = now();
  manifest.users.push_back(std::move(user));
  // A vault key is always generated, so a new vault starts in vault-key mode.
  manifest.vault_key = generate_vault_key();

  // save_manifest finds this user by the fingerprint just stored, so the file written is
  // manifest_<lower-cased name>.enc.
  if (auto saved = save_manifest(manifest, passphrase); !saved) {
    return std::unexpected(saved.error());
  }
  return manifest;
}

Result<VaultManifest> VaultStore::load_manifest(std::string_view username,
                                                std::string_view passphrase) const {
  auto path = manifest_path(username);
  if (!path) return std::unexpected(path.error());
  // An absent file answers UserNotFound rather than a read error.
  if (!path_status(*path, vault_dir()).exists) {
    return std::unexpected(VaultError::user_not_found(std::string(username)));
  }
  auto text = read_text_file(*path, vault_dir());
  if (!text) return std::unexpected(text.error());
  auto plain = decrypt_with_passphrase(*text, passphrase);
  // A wrong passphrase and a damaged file both answer InvalidPassphrase, while a manifest that
  // decrypts but does not parse answers Serialization.
  if (!plain) return std::unexpected(VaultError::invalid_passphrase());
  auto manifest = parse_vault_manifest(*plain);
  if (!manifest) return std::unexpected(VaultError::serialization(manifest.error().to_string()));
  return std::move(*manifest);
}

Result<SealedManifest> seal_manifest_for(const VaultStore& store, const VaultManifest& manifest,
                                         std::string_view username, std::string_view passphrase) {
  const std::string json = manifest_to_pretty_json(manifest);
  // The path is checked before the key derivation inside encrypt_with_passphrase, so a refused
  // name costs no derivation.
  auto path = store.manifest_path(username);
  if (!path) return std::unexpected(path.error());
  auto sealed = encrypt_with_passphrase(json, passphrase);
  if (!sealed) return std::unexpected(VaultError::crypto(sealed.error()));
  return SealedManifest{std::move(*path), std::move(*sealed)};
}

Result<SealedManifest> seal_manifest(const VaultStore& store, const VaultManifest& manifest,
                                     std::string_view passphrase) {
  auto owner = find_user_by_passphrase(manifest.users, passphrase);
  // No user has this passphrase any more (an Admin who has just removed himself): there is no file
  // of his left to write, and another user's file must never receive this copy.
  if (!owner) return SealedManifest{};
  return seal_manifest_for(store, manifest, owner->username, passphrase);
}

Result<void> write_sealed_manifest(const VaultStore& store, const SealedManifest& sealed) {
  // An empty path is what seal_manifest returns when no user holds the passphrase; it counts as
  // success with nothing written.
  if (sealed.path.empty()) return {};
  return write_file_atomic(sealed.path, sealed.text, store.vault_dir());
}

Result<void> VaultStore::save_manifest(const VaultManifest& manifest,
                                       std::string_view passphrase) const {
  auto sealed = seal_manifest(*this, manifest, passphrase);
  if (!sealed) return std::unexpected(sealed.error());
  return write_sealed_manifest(*this, *sealed);
}

}  // namespace tarnwick
