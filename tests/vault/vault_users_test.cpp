/*
 * Tests adding and removing vault users through VaultStore, both in vault-key mode and in the
 * legacy mode where each user holds a per-environment config copy. Each test builds a TempVault,
 * acts with an acting passphrase, then checks the session manifest, a snapshot of the files on
 * disk and manifests reloaded from disk. Refusal tests require both the manifest and the disk to
 * be exactly as they were. Failure tests wrap one call in a FailOn to inject an errno, and show
 * the session manifest keeps the change while the acting admin's file on disk does not.
 * DerivationCounter pins down how many key derivations each operation costs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "json/reader.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/support/temp_vault.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

using testing::DerivationCounter;
using testing::FailOn;
using testing::TempVault;

// Parses JSON text for store_config; callers pass only well-formed literals, since the result is
// unwrapped with value().
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// Keeps manifest order, so comparisons check both who is listed and where a new user was appended.
std::vector<std::string> usernames(const VaultManifest& manifest) {
  std::vector<std::string> out;
  for (const auto& user : manifest.users) out.push_back(user.username);
  return out;
}

TEST(AddUser, VaultKeyModeWritesTheNewUsersFileAndTheActingUsersOnly) {
  // Carol is added first so that a member who is not acting has a file that must come through the
  // second add unchanged.
  TempVault vault("admin", "pw");
  ASSERT_TRUE(
      vault.store.add_user(vault.manifest, "carol", Role::Viewer, "c-pw", "pw").has_value());
  ASSERT_TRUE(vault.store.store_config("p", "dev", doc("{}"), vault.manifest, "pw").has_value());
  const auto before = testing::snapshot(vault.root);

  testing::TickingClock clock;
  const DerivationCounter derivations;
  // The name is typed in upper case to show that the stored name is lowercased, non-ASCII letters
  // included.
  auto user = vault.store.add_user(vault.manifest, "ÉMILE", Role::Developer, "e-pw", "pw");
  ASSERT_OK(user);
  // The base cost of an add is two derivations; the legacy test below adds two more for each
  // config copy.
  EXPECT_EQ(derivations.count(), 2u);
  EXPECT_EQ(user->username, "émile");
  EXPECT_EQ(user->role, Role::Developer);
  EXPECT_EQ(user->id.size(), 36u);
  // created_at is taken from the ticking clock, and this add is its first reading.
  EXPECT_EQ(user->created_at, testing::TickingClock::reading(0));
  EXPECT_EQ(user->passphrase_fingerprint, compute_fingerprint("e-pw"));
  EXPECT_TRUE(user->assigned_projects.empty() && user->assigned_environments.empty());
  EXPECT_EQ(usernames(vault.manifest), (std::vector<std::string>{"admin", "carol", "émile"}));
  EXPECT_EQ(vault.manifest.users.back(), *user);

  // Only two files may differ: the new manifest_émile.enc, erased here, and admin's rewritten
  // manifest, put back to its old bytes before the whole snapshot is compared.
  auto after = testing::snapshot(vault.root);
  EXPECT_EQ(after.erase(".vault/manifest_émile.enc"), 1u);
  EXPECT_NE(after[".vault/manifest_admin.enc"], before.at(".vault/manifest_admin.enc"));
  after[".vault/manifest_admin.enc"] = before.at(".vault/manifest_admin.enc");
  EXPECT_EQ(after, before);  // carol's file and the document untouched

  // The new user and the acting admin both unlock the same manifest, while carol's file, which was
  // not rewritten, still lists only the first two users.
  EXPECT_EQ(vault.store.load_manifest("émile", "e-pw").value(), vault.manifest);
  EXPECT_EQ(vault.store.load_manifest("admin", "pw").value(), vault.manifest);
  EXPECT_EQ(usernames(vault.store.load_manifest("carol", "c-pw").value()),
            (std::vector<std::string>{"admin", "carol"}));
}

TEST(AddUser, RefusalsChangeNothing) {
  TempVault vault("admin", "pw");
  testing::add_member(vault.manifest, "sarah", Role::Editor, "s-pw");
  testing::add_member(vault.manifest, "émile", Role::Viewer, "e-pw");
  struct Case {
    const char* name;
    const char* username;
    const char* acting;
    const char* error;
  };
  // Each case trips exactly one check. Names are compared case-insensitively, also beyond ASCII,
  // but the error echoes the name as it was typed. A name of only a space counts as empty.
  const Case cases[] = {
      {"unknown passphrase", "new", "nope", "Invalid passphrase"},
      {"not an admin", "new", "s-pw", "Access denied: Only Admin can manage users"},
      {"empty name", " ", "pw", "Invalid JSON: User name cannot be empty"},
      {"bad name", "../x", "pw", "Access denied: User name contains invalid characters"},
      {"taken in another ASCII case", "Sarah", "pw", "User already exists: Sarah"},
      {"taken in another non-ASCII case", "ÉMILE", "pw", "User already exists: ÉMILE"},
  };
  // Captured once, so a refusal that left a partial change would also fail every later case.
  const VaultManifest start = vault.manifest;
  const auto disk = testing::snapshot(vault.root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto user = vault.store.add_user(vault.manifest, c.username, Role::Viewer, "x", c.acting);
    ASSERT_FALSE(user.has_value());
    EXPECT_EQ(user.error().display_text(), c.error);
    EXPECT_EQ(vault.manifest, start);
    EXPECT_EQ(testing::snapshot(vault.root), disk);
  }
}

// A legacy vault stores each environment's config as one encrypted copy per user, named
// config_<user>.enc.
class LegacyUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.make_legacy();
    // The mixed-case names and the production entry let the tests check lowercased folder names
    // and the role filter on which environments a user gets.
    for (const char* environment : {"Dev", "production", "uat", "development"}) {
      ASSERT_TRUE(vault.store
                      .store_config("Shop", environment,
                                    doc(std::string(R"({"env":")") + environment + "\"}"),
                                    vault.manifest, "admin-pass")
                      .has_value());
    }
    // An environment that the acting admin holds no copy of.
    ProjectMeta other;
    other.name = "Other";
    other.environments.push_back({"dev", 0, {}, {}});
    vault.manifest.projects.push_back(other);
  }
  // Project and environment names appear lowercased in the path, for example
  // configs/shop/dev/config_dana.enc for "Dev".
  std::string copy_of(std::string_view environment, std::string_view user) const {
    return vault.vault_path("configs/shop/" + std::string(environment) + "/config_" +
                            std::string(user) + ".enc");
  }
  TempVault vault;
};

TEST_F(LegacyUsers, ANewUserGetsCopiesOfWhatHisRoleMayOpen) {
  const DerivationCounter derivations;
  auto dev = vault.store.add_user(vault.manifest, "Dana", Role::Developer, "d-pw", "admin-pass");
  ASSERT_OK(dev);
  // Two for the add itself plus two for each of the three environments a Developer receives: dev,
  // uat and development.
  EXPECT_EQ(derivations.count(), 2u + 2u * 3u);  // three copies, each opened and sealed
  for (const char* environment : {"dev", "uat", "development"}) {
    SCOPED_TRACE(environment);
    auto entry = vault.store.load_config("Shop", environment, "dana", "d-pw", vault.manifest);
    ASSERT_OK(entry);
    // Each new copy must decrypt to the same document as the admin's copy it was made from.
    EXPECT_EQ(entry.value(),
              vault.store.load_config("Shop", environment, "admin", "admin-pass", vault.manifest)
                  .value());
  }
  // A Developer is given no production copy, and no folder is made for the project that has no
  // copies.
  EXPECT_FALSE(testing::exists(copy_of("production", "dana")));
  EXPECT_FALSE(testing::exists(vault.vault_path("configs/other")));
}

TEST_F(LegacyUsers, CopyFailuresKeepTheUserInTheSessionWithoutAManifestFile) {
  struct Case {
    const char* name;
    FsOp op;
    const char* path_part;
    bool damage_source;
    const char* error;
  };
  // Every case but one injects EIO into a single filesystem operation on paths containing
  // path_part. The damaged-source case instead flips a character of admin's uat copy so that it
  // fails to open.
  const Case cases[] = {
      {"a source copy cannot be read", FsOp::ReadFile, "uat/config_admin", false,
       "IO error: Input/output error (os error 5)"},
      {"a source copy does not open", FsOp::Status, "never", true, "Invalid passphrase"},
      {"a copy cannot be written", FsOp::RenameTemp, "config_eve", false,
       "IO error: Input/output error (os error 5)"},
      {"the folder cannot be made", FsOp::CreateDirs, "shop/dev", false,
       "IO error: Input/output error (os error 5)"},
      {"the new manifest file cannot be written", FsOp::WriteTemp, "manifest_eve", false,
       "IO error: Input/output error (os error 5)"},
  };
  const VaultManifest start = vault.manifest;
  const std::string uat_copy = testing::read_file(copy_of("uat", "admin"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each round, because a failed add leaves eve in the session manifest.
    vault.manifest = start;
    // The source copy is rewritten every round, undamaged when the case does not call for damage.
    testing::write_file(copy_of("uat", "admin"),
                        c.damage_source ? testing::flip_base64_char(uat_copy, 50) : uat_copy);
    const std::string manifest_file = testing::read_file(vault.vault_path("manifest_admin.enc"));
    Result<User> user;
    {
      // Scoped to the add alone, so that the retry below runs without injected failures.
      const FailOn fail(c.op, c.path_part, EIO);
      user = vault.store.add_user(vault.manifest, "eve", Role::Viewer, "e-pw", "admin-pass");
    }
    ASSERT_FALSE(user.has_value());
    EXPECT_EQ(user.error().display_text(), c.error);
    // Eve stays listed in the session, yet gets no manifest file, and admin's file on disk is not
    // rewritten.
    EXPECT_EQ(usernames(vault.manifest), (std::vector<std::string>{"admin", "eve"}));
    EXPECT_FALSE(testing::exists(vault.vault_path("manifest_eve.enc")));
    EXPECT_EQ(testing::read_file(vault.vault_path("manifest_admin.enc")), manifest_file);
    // A second try in the same session finds him listed.
    EXPECT_EQ(vault.store.add_user(vault.manifest, "EVE", Role::Viewer, "e-pw", "admin-pass")
                  .error()
                  .kind(),
              VaultError::Kind::UserAlreadyExists);
  }
}

// Each Admin's manifest is his own copy: one that does not list a user another Admin has added
// still finds that user's file on disk, and must not write over it.
TEST(AddUser, AManifestFileOfThatNameOnDiskIsRefusedAndKept) {
  TempVault vault("admin", "pw");
  ASSERT_OK(vault.store.add_user(vault.manifest, "boss", Role::Admin, "b-pw", "pw"));
  VaultManifest bosses = vault.store.load_manifest("boss", "b-pw").value();
  // Carol is added through boss's manifest, so admin's session manifest never lists her; only her
  // file on disk does.
  ASSERT_OK(vault.store.add_user(bosses, "carol", Role::Viewer, "c-pw", "b-pw"));
  const VaultManifest start = vault.manifest;
  const auto disk = testing::snapshot(vault.root);

  // Refused although admin's manifest does not list her, since manifest_carol.enc already exists
  // on disk.
  auto user = vault.store.add_user(vault.manifest, "Carol", Role::Admin, "mine", "pw");
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().display_text(), "User already exists: Carol");
  EXPECT_EQ(vault.manifest, start);
  EXPECT_EQ(testing::snapshot(vault.root), disk);
  // Carol's file still matches boss's view, so the refused add did not overwrite it.
  EXPECT_EQ(vault.store.load_manifest("carol", "c-pw").value(), bosses);
}

TEST(AddUser, AFailedFinalSaveLeavesTheNewUserAbleToUnlock) {
  TempVault vault("admin", "pw");
  const std::string manifest_file = testing::read_file(vault.vault_path("manifest_admin.enc"));
  Result<User> user;
  {
    // Fails only when the temp file for admin's own manifest is opened, that is, at the final
    // save.
    const FailOn fail(FsOp::OpenTemp, "manifest_admin", EROFS);
    user = vault.store.add_user(vault.manifest, "fay", Role::Editor, "f-pw", "pw");
  }
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(user.error().display_text(), "IO error: Read-only file system (os error 30)");
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_admin.enc")), manifest_file);
  // Fay's manifest file was written before the final save failed, so she can unlock, and her file
  // lists the session as it now stands.
  EXPECT_EQ(vault.store.load_manifest("fay", "f-pw").value(), vault.manifest);
}

TEST(RemoveUser, RefusalsChangeNothing) {
  TempVault vault("admin", "pw");
  testing::add_member(vault.manifest, "sarah", Role::Editor, "s-pw");
  struct Case {
    const char* name;
    const char* username;
    const char* acting;
    const char* error;
  };
  // "ADMIN" matches case-insensitively; as the only admin he may not be removed. A backslash is
  // refused like a slash.
  const Case cases[] = {
      {"unknown passphrase", "sarah", "nope", "Invalid passphrase"},
      {"not an admin", "admin", "s-pw", "Access denied: Only Admin can manage users"},
      {"bad name", "a\\b", "pw", "Access denied: User name contains invalid characters"},
      {"unknown user", "Zed", "pw", "User not found: Zed"},
      {"the last admin", "ADMIN", "pw", "Access denied: Cannot remove the last admin"},
  };
  const VaultManifest start = vault.manifest;
  const auto disk = testing::snapshot(vault.root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto removed = vault.store.remove_user(vault.manifest, c.username, c.acting);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().display_text(), c.error);
    EXPECT_EQ(vault.manifest, start);
    EXPECT_EQ(testing::snapshot(vault.root), disk);
  }
}

TEST(RemoveUser, DeletesHisManifestFileAndEveryCopyNamedAfterHim) {
  TempVault vault("admin", "pw");
  ASSERT_TRUE(
      vault.store.add_user(vault.manifest, "sarah", Role::Editor, "s-pw", "pw").has_value());
  ASSERT_TRUE(vault.store.add_user(vault.manifest, "tom", Role::Viewer, "t-pw", "pw").has_value());
  ASSERT_TRUE(vault.store.store_config("P", "dev", doc("{}"), vault.manifest, "pw").has_value());
  // Copies left from the time before the vault had a vault key.
  testing::write_file(vault.vault_path("configs/p/dev/config_sarah.enc"), "old copy");
  testing::write_file(vault.vault_path("configs/p/dev/config_tom.enc"), "old copy");
  const std::string toms_file = testing::read_file(vault.vault_path("manifest_tom.enc"));

  const DerivationCounter derivations;
  ASSERT_TRUE(vault.store.remove_user(vault.manifest, "SARAH", "pw").has_value());
  // Compare the zero derivations when the acting admin removes himself; here the one derivation
  // goes to saving admin's manifest.
  EXPECT_EQ(derivations.count(), 1u);
  EXPECT_EQ(usernames(vault.manifest), (std::vector<std::string>{"admin", "tom"}));
  // Sarah's manifest and her copy are gone, while the shared config.enc, tom's copy and tom's file
  // stay.
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path(""))),
            (std::vector<std::string>{"configs", "configs/p", "configs/p/dev",
                                      "configs/p/dev/config.enc", "configs/p/dev/config_tom.enc",
                                      "manifest_admin.enc", "manifest_tom.enc"}));
  EXPECT_EQ(vault.store.load_manifest("admin", "pw").value(), vault.manifest);
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_tom.enc")), toms_file);
  // With her file deleted, her passphrase meets "User not found" rather than a decryption failure.
  EXPECT_EQ(vault.store.load_manifest("sarah", "s-pw").error().display_text(),
            "User not found: sarah");
}

TEST(RemoveUser, AnAdminMayRemoveHimselfAndThenActsNoMore) {
  TempVault vault("admin", "pw");
  ASSERT_TRUE(vault.store.add_user(vault.manifest, "root2", Role::Admin, "r-pw", "pw").has_value());
  const std::string others_file = testing::read_file(vault.vault_path("manifest_root2.enc"));
  const DerivationCounter derivations;
  ASSERT_TRUE(vault.store.remove_user(vault.manifest, "admin", "pw").has_value());
  EXPECT_EQ(derivations.count(), 0u);  // the save finds no acting user and writes nothing
  EXPECT_FALSE(testing::exists(vault.vault_path("manifest_admin.enc")));
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_root2.enc")), others_file);
  EXPECT_EQ(usernames(vault.manifest), (std::vector<std::string>{"root2"}));
  // The removed admin is no longer in the session manifest, so his passphrase is refused for any
  // later action.
  EXPECT_EQ(
      vault.store.store_config("p", "e", doc("{}"), vault.manifest, "pw").error().display_text(),
      "Invalid passphrase");
  EXPECT_EQ(vault.store.rename_project(vault.manifest, "p", "q", "pw").error().display_text(),
            "Invalid passphrase");
  // root2 is the last admin now.
  EXPECT_EQ(vault.store.remove_user(vault.manifest, "root2", "r-pw").error().display_text(),
            "Access denied: Cannot remove the last admin");
}

TEST(RemoveUser, FailuresKeepTheRemovalInTheSession) {
  TempVault vault("admin", "pw");
  ASSERT_TRUE(vault.store.add_user(vault.manifest, "sam", Role::Viewer, "s-pw", "pw").has_value());
  ASSERT_TRUE(vault.store.store_config("P", "dev", doc("{}"), vault.manifest, "pw").has_value());
  testing::write_file(vault.vault_path("configs/p/dev/config_sam.enc"), "copy");
  const VaultManifest start = vault.manifest;
  const std::string manifest_file = testing::read_file(vault.vault_path("manifest_admin.enc"));
  struct Case {
    const char* name;
    FsOp op;
    const char* path_part;
    bool copy_left;
  };
  // Each case fails a different step with EPERM: deleting the copy, deleting his manifest file, or
  // the final save.
  const Case cases[] = {
      {"a copy cannot be deleted", FsOp::RemoveFile, "config_sam", true},
      {"his manifest file cannot be deleted", FsOp::RemoveFile, "manifest_sam", false},
      {"the save fails", FsOp::OpenTemp, "manifest_admin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each round, because every failed removal still takes sam out of the session.
    vault.manifest = start;
    Result<void> removed;
    {
      const FailOn fail(c.op, c.path_part, EPERM);
      removed = vault.store.remove_user(vault.manifest, "sam", "pw");
    }
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().display_text(), "IO error: Operation not permitted (os error 1)");
    EXPECT_EQ(usernames(vault.manifest), (std::vector<std::string>{"admin"}));
    // The copy survives only when its own deletion is the step that fails.
    EXPECT_EQ(testing::exists(vault.vault_path("configs/p/dev/config_sam.enc")), c.copy_left);
    // Admin's file on disk keeps its old bytes in every case, the failed save included.
    EXPECT_EQ(testing::read_file(vault.vault_path("manifest_admin.enc")), manifest_file);
  }
  // By the end his manifest file is gone, since later rounds got past that deletion.
  EXPECT_FALSE(testing::exists(vault.vault_path("manifest_sam.enc")));
}

}  // namespace
}  // namespace tarnwick
