/*
 * Builds vault test fixtures on top of VaultStore and the crypto helpers. A TempVault creates its
 * vault inside its own temporary folder at construction and keeps the manifest that creation
 * returns; later helpers edit that manifest in memory or write it back to disk. Legacy manifest
 * files are made by serializing a manifest, cutting out its vault_key member and sealing the rest
 * under a passphrase. Problems are reported through gtest failures instead of being thrown, so a
 * broken fixture marks the test as failed.
 */
#include "vault/support/temp_vault.h"

#include <gtest/gtest.h>

#include <utility>

#include "vault/crypto.h"

namespace tarnwick::testing {
// Members are initialized in declaration order: dir exists before root is formed from it, and
// store is built from root.
TempVault::TempVault(std::string_view admin, std::string_view passphrase)
    : root(dir / "vault"), store(root) {
  auto created = store.create_vault(admin, passphrase);
  // On failure the manifest stays default-constructed, and the test is marked failed but keeps
  // running.
  if (!created) {
    ADD_FAILURE() << "create_vault: " << created.error();
    return;
  }
  manifest = std::move(*created);
}

void TempVault::make_legacy(std::string_view admin, std::string_view passphrase) {
  manifest.vault_key.clear();
  // ASSERT_TRUE returns from make_legacy when the admin has no manifest path, so no file is
  // written.
  auto path = store.manifest_path(admin);
  ASSERT_TRUE(path.has_value());
  write_file(*path, legacy_manifest_blob(manifest, passphrase));
}

std::string TempVault::vault_path(std::string_view relative) const {
  return root + "/.vault/" + std::string(relative);
}

User& add_member(VaultManifest& manifest, std::string_view username, Role role,
                 std::string_view passphrase) {
  User user;
  // The suffix grows with the user count, so ids stay distinct. With one user already present, the
  // last group is 100000000001, which is always twelve digits for counts below 900000000000.
  user.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + manifest.users.size());
  user.username = std::string(username);
  user.role = role;
  user.passphrase_fingerprint = compute_fingerprint(passphrase);
  manifest.users.push_back(std::move(user));
  // The reference points into manifest.users and is invalidated by any later push_back.
  return manifest.users.back();
}

std::string legacy_manifest_blob(const VaultManifest& manifest, std::string_view passphrase) {
  std::string json = manifest_to_pretty_json(manifest);
  // The member must match the pretty JSON byte for byte, leading comma, line break and two-space
  // indent included. rfind removes its last occurrence.
  const std::string member = ",\n  \"vault_key\": \"" + manifest.vault_key + "\"";
  const auto at = json.rfind(member);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no vault_key member in " << json;
  } else {
    json.erase(at, member.size());
  }
  auto sealed = encrypt_with_passphrase(json, passphrase);
  if (!sealed) {
    ADD_FAILURE() << sealed.error();
    // An encryption failure yields an empty blob.
    return {};
  }
  return *sealed;
}

// The global count is read once here, so count() reports only derivations made after construction.
DerivationCounter::DerivationCounter() : start_(key_derivation_count()) {}
std::uint64_t DerivationCounter::count() const { return key_derivation_count() - start_; }

// hits_ is declared before hook_, so the lambda captures the already-allocated counter. Because
// the count is shared, it stays readable through hits() however the hook stores its copy of the
// lambda.
FailOn::FailOn(FsOp op, std::string path_part, int error_number)
    : hits_(std::make_shared<int>(0)),
      hook_([op, part = std::move(path_part), error_number, hits = hits_](
                FsOp called, std::string_view path) -> std::optional<int> {
        // Returning nullopt lets the call proceed; the path test is a plain substring match.
        if (called != op || path.find(part) == std::string_view::npos) return std::nullopt;
        ++*hits;
        return error_number;
      }) {}

// A negative offset counts from the end, and any out-of-range position is clamped. For a
// 10-character text, offset -3 gives 7 and offset 50 gives 9. Since 'A' becomes 'B' and every
// other character becomes 'A', the chosen character always changes and stays inside the Base64
// alphabet.
std::string flip_base64_char(std::string text, long offset) {
  if (text.empty()) return text;
  const long size = static_cast<long>(text.size());
  long at = offset < 0 ? size + offset : offset;
  if (at < 0) at = 0;
  if (at >= size) at = size - 1;
  char& c = text[static_cast<std::size_t>(at)];
  c = c == 'A' ? 'B' : 'A';
  return text;
}

}  // namespace tarnwick::testing
