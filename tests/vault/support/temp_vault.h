#pragma once

// Test helpers of the vault tests (and free for other test folders): a vault created in a
// temporary folder, a counter of key derivations and fault rules for files.h, on top of the shared
// helpers of support/test_support.h. Single-threaded test use only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "vault/files.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick::testing {

// A vault in a folder of its own. `manifest` plays the session's manifest.
struct TempVault {
  TempDir dir;
  std::string root;  // dir / "vault"
  VaultStore store;
  VaultManifest manifest;

  // A new vault (vault-key mode) with the first Admin `admin` / `passphrase`: one derivation.
  explicit TempVault(std::string_view admin = "admin", std::string_view passphrase = "admin-pass");

  // Turns the vault into one without a vault key, as an older program wrote it: the manifest's
  // `vault_key` is cleared in memory and the admin's file is rewritten from manifest JSON that
  // lacks the key altogether. One derivation.
  void make_legacy(std::string_view admin = "admin", std::string_view passphrase = "admin-pass");

  std::string vault_path(std::string_view relative) const;  // root/.vault/relative
};

// A user appended to the manifest in memory only (no file, no derivation): for role tests.
User& add_member(VaultManifest& manifest, std::string_view username, Role role,
                 std::string_view passphrase);

// The manifest JSON without its `vault_key` member, sealed under the passphrase: a legacy manifest
// file's content.
std::string legacy_manifest_blob(const VaultManifest& manifest, std::string_view passphrase);

// Key derivations run since construction.
class DerivationCounter {
 public:
  DerivationCounter();
  std::uint64_t count() const;

 private:
  std::uint64_t start_;
};

// Fails every call of `op` whose path contains `path_part` with `error_number`; counts the calls it
// failed. Installed for its lifetime.
class FailOn {
 public:
  FailOn(FsOp op, std::string path_part, int error_number);
  int hits() const { return *hits_; }

 private:
  std::shared_ptr<int> hits_;
  ScopedFaultHook hook_;
};

// The content of one file, with one byte changed at `offset` (from the end when negative), to a
// different Base64 character.
std::string flip_base64_char(std::string text, long offset);

}  // namespace tarnwick::testing
