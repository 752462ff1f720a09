#pragma once

// Test helpers shared by the vault tests (and free for other test folders): a temporary folder of
// the test's own, a vault created in one, snapshots of what lies on disk, a clock that ticks by
// itself, a counter of key derivations and fault rules for files.h. Single-threaded test use only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vault/clock.h"
#include "vault/files.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick::testing {

// A new folder under the system temp dir; removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Direct file access for arranging and inspecting a vault behind the store's back.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
bool is_dir(const std::string& path);

// Every entry under `root`: relative path -> file content, or "<dir>" for a folder. Comparing two
// snapshots shows exactly what an operation changed on disk.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& root);
// The relative paths of a snapshot, for readable expectations.
std::vector<std::string> paths_of(const Snapshot& snap);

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

// A clock that moves forward one millisecond at every reading, from a fixed start, so tests can
// tell the readings apart and check their order.
class TickingClock {
 public:
  TickingClock();
  // The instant that the n-th reading (from 0) returns.
  static UtcInstant reading(std::uint64_t n);
  std::uint64_t readings() const { return *count_; }

 private:
  std::shared_ptr<std::uint64_t> count_;
  ScopedClockOverride override_;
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
