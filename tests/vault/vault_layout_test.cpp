/*
 * Tests how VaultStore lays a vault out on disk. Project, environment and user names become
 * lower-cased paths under .vault, and names that break the path rule are refused before any path
 * is built. The tests also check what create_vault, load_manifest and save_manifest leave behind,
 * including under injected file-system failures. DerivationCounter counts the passphrase key
 * derivations a call costs. FailOn makes one file-system operation on a matching path fail with a
 * given errno for as long as it lives. TempVault supplies a ready vault to work on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/support/temp_vault.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

using testing::DerivationCounter;
using testing::FailOn;
using testing::TempDir;
using testing::TempVault;

// config_dir lower-cases both names, so "PAYMENTS","Uat" and "payments","uat" give the same
// folder, configs/payments/uat.
TEST(VaultLayout, PathsFollowTheLayoutWithNamesInFullLowerCase) {
  const VaultStore store("/v");
  EXPECT_EQ(store.vault_dir(), "/v/.vault");
  EXPECT_EQ(store.configs_root(), "/v/.vault/configs");
  EXPECT_EQ(store.config_dir("Payments", "UAT").value(), "/v/.vault/configs/payments/uat");
  EXPECT_EQ(store.config_dir("payments", "uat").value(),
            store.config_dir("PAYMENTS", "Uat").value());
  EXPECT_EQ(store.shared_config_path("Payments", "UAT").value(),
            "/v/.vault/configs/payments/uat/config.enc");
  EXPECT_EQ(store.legacy_config_path("Payments", "UAT", "alice").value(),
            "/v/.vault/configs/payments/uat/config_alice.enc");
  EXPECT_EQ(store.manifest_path("alice").value(), "/v/.vault/manifest_alice.enc");
  // Full Unicode mapping, final sigma included; nothing is trimmed.
  EXPECT_EQ(store.config_dir("ÄRGER", "ΟΔΟΣ").value(), "/v/.vault/configs/ärger/οδος");
  // A capital sigma alone, or after a space, is not preceded by a letter, so it becomes the
  // ordinary σ. The leading space is kept.
  EXPECT_EQ(store.config_dir(" Σ", "Σ").value(), "/v/.vault/configs/ σ/σ");
  // The user name goes in as given: callers pass stored, lower-case names.
  EXPECT_EQ(store.manifest_path("Bob").value(), "/v/.vault/manifest_Bob.enc");
  // A root with a trailing slash does not get a second one.
  EXPECT_EQ(VaultStore("/v/").vault_dir(), "/v/.vault");
}

// Every case is refused by all four path builders. Blank names, including a tab and U+3000, are
// InvalidJson ("cannot be empty"). Separators, a colon, "..", and names made only of dots and
// blanks are AccessDenied ("invalid characters").
TEST(VaultLayout, NamesThatBreakThePathRuleAreRefusedBeforeAnyPathIsFormed) {
  struct Case {
    const char* name;
    bool empty;
  };
  const Case cases[] = {
      {"", true},      {" \t ", true},        {"\u3000", true},    {"a/b", false},
      {"a\\b", false}, {"c:payments", false}, {"app..old", false}, {"..", false},
      {".", false},    {". .", false},        {" .\t", false},
  };
  const VaultStore store("/v");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.name + "'");
    const std::string project_reason =
        c.empty ? "Invalid JSON: Project name cannot be empty"
                : "Access denied: Project name contains invalid characters";
    const VaultError::Kind kind =
        c.empty ? VaultError::Kind::InvalidJson : VaultError::Kind::AccessDenied;
    // Only the project builder's full text is compared. The other builders are checked by kind,
    // and two of their full texts are checked after the loop.
    auto project = store.config_dir(c.name, "dev");
    ASSERT_FALSE(project.has_value());
    EXPECT_EQ(project.error().display_text(), project_reason);
    auto environment = store.config_dir("app", c.name);
    ASSERT_FALSE(environment.has_value());
    EXPECT_EQ(environment.error().kind(), kind);
    auto user = store.manifest_path(c.name);
    ASSERT_FALSE(user.has_value());
    EXPECT_EQ(user.error().kind(), kind);
    auto copy = store.legacy_config_path("app", "dev", c.name);
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().kind(), kind);
  }
  EXPECT_EQ(store.config_dir("app", "").error().display_text(),
            "Invalid JSON: Environment name cannot be empty");
  EXPECT_EQ(store.manifest_path("a/b").error().display_text(),
            "Access denied: User name contains invalid characters");
  // A single dot inside a name is fine.
  EXPECT_TRUE(store.config_dir("v1.2", "a.b").has_value());
}

// Bad user names must fail in both calls before the vault folder exists and before any key
// derivation, so validation comes ahead of disk and crypto work.
TEST(VaultLayout, CreateAndLoadRefuseBadUserNamesWithoutTouchingTheDisk) {
  TempDir dir;
  const VaultStore store(dir / "vault");
  const DerivationCounter derivations;
  for (const char* name : {"", "  ", "a/b", "..", ".", "x:y"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(store.create_vault(name, "pw").has_value());
    EXPECT_FALSE(store.load_manifest(name, "pw").has_value());
  }
  EXPECT_FALSE(testing::exists(dir / "vault"));
  EXPECT_EQ(derivations.count(), 0u);
}

// The root is three folders that do not exist yet, and creation must make all of them. The counter
// expects one derivation to seal the first manifest and a second when it is loaded. TickingClock
// gives each clock read its own ordered value, which shows the order of the reads.
TEST(VaultLayout, CreateVaultMakesTheWholeFolderChainAndOneManifestFile) {
  TempDir dir;
  const std::string root = dir / "deep/er/vault";
  const VaultStore store(root);
  EXPECT_FALSE(store.vault_exists());
  const DerivationCounter derivations;
  testing::TickingClock clock;
  auto manifest = store.create_vault("Alice", "correct horse");
  ASSERT_OK(manifest);
  EXPECT_EQ(derivations.count(), 1u);
  EXPECT_TRUE(store.vault_exists());
  EXPECT_EQ(testing::paths_of(testing::snapshot(root)),
            (std::vector<std::string>{".vault", ".vault/configs", ".vault/manifest_alice.enc"}));

  EXPECT_EQ(manifest->version, "1.0.0");
  EXPECT_TRUE(manifest->projects.empty());
  // The key is 44 characters long and decode_vault_key accepts it.
  EXPECT_EQ(manifest->vault_key.size(), 44u);
  EXPECT_TRUE(decode_vault_key(manifest->vault_key).has_value());
  ASSERT_EQ(manifest->users.size(), 1u);
  const User& user = manifest->users[0];
  // "Alice" is stored lower-cased, matching the file name manifest_alice.enc in the snapshot
  // above.
  EXPECT_EQ(user.username, "alice");
  EXPECT_EQ(user.role, Role::Admin);
  EXPECT_EQ(user.id.size(), 36u);
  EXPECT_EQ(user.passphrase_fingerprint, compute_fingerprint("correct horse"));
  EXPECT_TRUE(user.assigned_projects.empty());
  EXPECT_TRUE(user.assigned_environments.empty());
  // The user's clock reading comes first, the manifest's second.
  EXPECT_EQ(user.created_at, testing::TickingClock::reading(0));
  EXPECT_EQ(manifest->created_at, testing::TickingClock::reading(1));

  auto loaded = store.load_manifest("alice", "correct horse");
  ASSERT_OK(loaded);
  // The loaded manifest equals the one create_vault returned, so every field survives the round
  // trip.
  EXPECT_EQ(*loaded, *manifest);
  EXPECT_EQ(derivations.count(), 2u);
}

TEST(VaultLayout, UserNamesAreLowerCasedWithTheFullMappingForTheFileName) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"ÅSA", "åsa"},
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},  // final sigma at the end of a longer name
      {"Σ", "σ"},                // a capital sigma alone is the ordinary small sigma
  };
  // Each case gets a fresh folder because create_vault refuses a folder that already holds a
  // vault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    const VaultStore store(dir / "vault");
    auto manifest = store.create_vault(c.typed, "pw");
    ASSERT_OK(manifest);
    EXPECT_EQ(manifest->users[0].username, c.stored);
    EXPECT_TRUE(testing::exists(dir / "vault/.vault/manifest_" + std::string(c.stored) + ".enc"));
  }
}

// vault_exists accepts a .vault entry of any kind, here a plain file. Creating then fails with
// VaultAlreadyExists, and loading reports the user as missing rather than an IO error. The file is
// left untouched.
TEST(VaultLayout, AVaultEntryOfAnyKindCountsAsAVault) {
  TempDir dir;
  testing::write_file(dir / ".vault", "not a folder");
  const VaultStore store(dir.path());
  EXPECT_TRUE(store.vault_exists());
  auto created = store.create_vault("alice", "pw");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().display_text(), "Vault already exists at: " + dir.path() + "/.vault");
  auto loaded = store.load_manifest("alice", "pw");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display_text(), "User not found: alice");
  EXPECT_EQ(testing::read_file(dir / ".vault"), "not a folder");
}

// A failed creation is not rolled back. If configs cannot be made, no vault exists. If the first
// manifest cannot be written, .vault and configs stay, and that counts as an existing vault that
// nobody can open.
TEST(VaultLayout, CreationFailuresLeaveWhatTheyReached) {
  {
    SCOPED_TRACE("the configs folder cannot be created");
    TempDir dir;
    const VaultStore store(dir / "vault");
    const FailOn fail(FsOp::CreateDirs, "configs", EACCES);
    auto created = store.create_vault("alice", "pw");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().display_text(), "IO error: Permission denied (os error 13)");
    EXPECT_FALSE(store.vault_exists());
  }
  {
    SCOPED_TRACE("the first manifest file cannot be written");
    TempDir dir;
    const VaultStore store(dir / "vault");
    {
      // The inner scope ends the injection, so the later create_vault and load_manifest work on
      // the real disk.
      const FailOn fail(FsOp::WriteTemp, "manifest_alice.enc", ENOSPC);
      auto created = store.create_vault("alice", "pw");
      ASSERT_FALSE(created.has_value());
      EXPECT_EQ(created.error().kind(), VaultError::Kind::Io);
    }
    EXPECT_EQ(testing::paths_of(testing::snapshot(dir / "vault")),
              (std::vector<std::string>{".vault", ".vault/configs"}));
    // The folder is a vault now, but nobody can open it.
    EXPECT_EQ(store.create_vault("alice", "pw").error().kind(),
              VaultError::Kind::VaultAlreadyExists);
    EXPECT_EQ(store.load_manifest("alice", "pw").error().display_text(), "User not found: alice");
  }
}

// Each damaged content in turn replaces alice's manifest. Any decryption failure, including an
// empty file or a trailing line break, reads as "Invalid passphrase". Bytes that are not UTF-8
// give an IO error, and content that decrypts but lacks users gives a serialization error.
TEST(VaultLayout, ManifestsThatCannotBeOpenedGiveTheirErrorAndNeverCrash) {
  TempVault vault("alice", "pw");
  const std::string path = vault.vault_path("manifest_alice.enc");
  const std::string good = testing::read_file(path);
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  // Seals real JSON with the right passphrase, so the last case fails in parsing and not in
  // decryption.
  auto sealed = [](std::string_view text) { return encrypt_with_passphrase(text, "pw").value(); };
  const Case cases[] = {
      {"one character changed", testing::flip_base64_char(good, 40), "Invalid passphrase"},
      {"truncated", good.substr(0, good.size() / 2), "Invalid passphrase"},
      {"trailing line break", good + "\n", "Invalid passphrase"},
      {"empty file", "", "Invalid passphrase"},
      {"bytes that are not UTF-8", "\xff\xfe" + good,
       "IO error: stream did not contain valid UTF-8"},
      {"opens but is no manifest",
       sealed(R"({"version":"1.0.0","created_at":"2026-01-01T00:00:00Z"})"),
       "Serialization error: missing field `users` at line 1 column 55"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(path, c.content);
    auto loaded = vault.store.load_manifest("alice", "pw");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display_text(), c.error);
  }
  // The good file is put back, so the last two checks test only a wrong passphrase and an unknown
  // user.
  testing::write_file(path, good);
  EXPECT_EQ(vault.store.load_manifest("alice", "wrong").error().display_text(),
            "Invalid passphrase");
  EXPECT_EQ(vault.store.load_manifest("bob", "pw").error().display_text(), "User not found: bob");
}

// A folder at the manifest path must give an Io error, not "User not found" as a missing file
// does.
TEST(VaultLayout, AFolderWhereTheManifestFileShouldBeIsAnIoError) {
  TempVault vault("alice", "pw");
  ASSERT_TRUE(create_dirs(vault.vault_path("manifest_bob.enc")).has_value());
  auto loaded = vault.store.load_manifest("bob", "pw");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), VaultError::Kind::Io);
}

// The earliest user whose passphrase matches wins: b and c share "two", and b comes first.
// Matching is case-sensitive, an empty list gives InvalidPassphrase, and no key is derived on any
// path.
TEST(VaultLayout, FindUserByPassphraseTakesTheFirstMatchWithoutDerivingAKey) {
  VaultManifest manifest;
  testing::add_member(manifest, "a", Role::Viewer, "one");
  testing::add_member(manifest, "b", Role::Admin, "two");
  testing::add_member(manifest, "c", Role::Editor, "two");
  const DerivationCounter derivations;
  EXPECT_EQ(find_user_by_passphrase(manifest.users, "two").value().username, "b");
  EXPECT_EQ(find_user_by_passphrase(manifest.users, "one").value().username, "a");
  EXPECT_EQ(find_user_by_passphrase(manifest.users, "Two").error().display_text(),
            "Invalid passphrase");
  EXPECT_EQ(find_user_by_passphrase({}, "").error().kind(), VaultError::Kind::InvalidPassphrase);
  EXPECT_EQ(derivations.count(), 0u);
}

// save_manifest finds the acting user by passphrase and re-seals only that user's file, with one
// derivation. Bob's bytes stay the same and bob still loads the old version, so each user's copy
// of the manifest can differ.
TEST(VaultLayout, SaveWritesOnlyTheActingUsersFile) {
  TempVault vault("alice", "alice-pw");
  auto bob = vault.store.add_user(vault.manifest, "bob", Role::Editor, "bob-pw", "alice-pw");
  ASSERT_OK(bob);
  const std::string bobs_file = testing::read_file(vault.vault_path("manifest_bob.enc"));

  vault.manifest.version = "changed by alice";
  const DerivationCounter derivations;
  ASSERT_TRUE(vault.store.save_manifest(vault.manifest, "alice-pw").has_value());
  EXPECT_EQ(derivations.count(), 1u);
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_bob.enc")), bobs_file);
  EXPECT_EQ(vault.store.load_manifest("alice", "alice-pw").value().version, "changed by alice");
  EXPECT_EQ(vault.store.load_manifest("bob", "bob-pw").value().version, "1.0.0");
}

// A passphrase that matches no user makes the save succeed without deriving a key or changing any
// file.
TEST(VaultLayout, SaveWithNoActingUserWritesNothingAndSucceeds) {
  TempVault vault("alice", "pw");
  const auto before = testing::snapshot(vault.root);
  vault.manifest.version = "changed";
  const DerivationCounter derivations;
  EXPECT_TRUE(vault.store.save_manifest(vault.manifest, "nobody's").has_value());
  EXPECT_EQ(derivations.count(), 0u);
  EXPECT_EQ(testing::snapshot(vault.root), before);
}

// EIO is injected at each step of the atomic write: open, write, sync and rename of the temp file.
// Every save must fail, hit the injection exactly once, leave no temp file in .vault, and keep the
// previous bytes.
TEST(VaultLayout, AFailedSaveKeepsThePreviousFileAtEveryStepOfTheWrite) {
  TempVault vault("alice", "pw");
  const std::string path = vault.vault_path("manifest_alice.enc");
  const std::string before = testing::read_file(path);
  vault.manifest.version = "never written";
  for (FsOp op : {FsOp::OpenTemp, FsOp::WriteTemp, FsOp::SyncTemp, FsOp::RenameTemp}) {
    SCOPED_TRACE(to_string(op));
    const FailOn fail(op, "manifest_alice.enc", EIO);
    auto saved = vault.store.save_manifest(vault.manifest, "pw");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display_text(), "IO error: Input/output error (os error 5)");
    EXPECT_EQ(fail.hits(), 1);
    EXPECT_EQ(testing::paths_of(testing::snapshot(vault.root + "/.vault")),
              (std::vector<std::string>{"configs", "manifest_alice.enc"}));
    EXPECT_EQ(testing::read_file(path), before);
  }
}

}  // namespace
}  // namespace tarnwick
