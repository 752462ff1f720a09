// Opening, replacing, inspecting and closing the session: check_vault, init_vault, unlock_vault,
// lock_vault, get_session, through the dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/support/harness.h"
#include "vault/crypto.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::mask_ids;
using testing::TempDir;

// Builds the exact text a masked reply gives for a user: the id is the placeholder that mask_ids
// puts in, and the fingerprint is computed from the passphrase, so the comparison covers every
// member and their order.
std::string user_text(std::string_view name, std::string_view role, std::string_view passphrase) {
  return std::string(R"({"id":"<uuid>","username":")") + std::string(name) + R"(","role":")" +
         std::string(role) +
         R"(","created_at":"2026-03-01T09:15:00.250Z","passphrase_fingerprint":")" +
         compute_fingerprint(passphrase) +
         R"(","assigned_projects":[],"assigned_environments":[]})";
}

// The three string members that both init_vault and unlock_vault take.
std::string open_args(const std::string& path, std::string_view user, std::string_view pass) {
  return args({{"vaultPath", path}, {"username", user}, {"passphrase", pass}});
}

// Members are built in declaration order, and vault is computed from dir, so dir must stay
// declared above it. Each test gets a fresh temporary directory, and the "team" directory inside
// it is not created here.
class SessionCommands : public ::testing::Test {
 protected:
  testing::FixedClock clock;
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
};

TEST_F(SessionCommands, InitOpensASessionOnANewVault) {
  EXPECT_EQ(h.ok("check_vault", args({{"vaultPath", vault}})), "false");
  // The name is given as "Alice", but the expected reply names "alice", so init stores the lowered
  // name.
  const std::string reply = h.ok("init_vault", open_args(vault, "Alice", "alice-pass"));
  const std::string expected =
      R"({"user":)" + user_text("alice", "admin", "alice-pass") + R"(,"projects":[]})";
  EXPECT_EQ(mask_ids(reply), expected);
  // get_session returns the same text as the reply that opened the session.
  EXPECT_EQ(h.ok("get_session"), reply);
  EXPECT_EQ(h.ok("check_vault", args({{"vaultPath", vault}})), "true");
  EXPECT_TRUE(std::filesystem::exists(vault + "/.vault/manifest_alice.enc"));
}

TEST_F(SessionCommands, FailedInitOrUnlockLeavesTheOpenSessionAlone) {
  const std::string opened = h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
  struct Case {
    const char* name;
    const char* command;
    std::string args;
    std::string expected;  // the start of the error text
  };
  // This directory exists but holds no vault, which is what makes unlock fail with "Vault not
  // found".
  const std::string elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const Case cases[] = {
      {"existing vault", "init_vault", open_args(vault, "bob", "x"),
       "Vault already exists at: " + vault + "/.vault"},
      {"unusable name", "init_vault", open_args(dir / "new", "a/b", "x"), "Access denied: "},
      {"wrong passphrase", "unlock_vault", open_args(vault, "alice", "wrong"),
       "Invalid passphrase"},
      {"no vault there", "unlock_vault", open_args(elsewhere, "alice", "alice-pass"),
       "Vault not found at: " + elsewhere},
      {"no manifest file", "unlock_vault", open_args(vault, "Nobody", "alice-pass"),
       "User not found: nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Answer a = h.call(c.command, c.args);
    EXPECT_FALSE(a.ok) << a;
    // Only the start of the error is compared, so error texts may carry more detail after it.
    EXPECT_TRUE(a.error_text().starts_with(c.expected)) << a.error_text();
    // Each failure must leave the opened session unchanged.
    EXPECT_EQ(h.ok("get_session"), opened);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST_F(SessionCommands, UnlockLowerCasesTheNameAndFindsTheUserInTheManifest) {
  h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
  h.ok("lock_vault");
  const std::string reply = h.ok("unlock_vault", open_args(vault, "ALICE", "alice-pass"));
  EXPECT_EQ(mask_ids(reply),
            R"({"user":)" + user_text("alice", "admin", "alice-pass") + R"(,"projects":[]})");

  // A manifest file that does not list the user: the refusal names him as typed.
  std::filesystem::copy_file(vault + "/.vault/manifest_alice.enc",
                             vault + "/.vault/manifest_zed.enc");
  // The copied file lists only alice. When the file is found but the user is missing from it, the
  // error names the user as typed ("Zed"), unlike the lowercased "nobody" when no file exists.
  EXPECT_EQ(h.err("unlock_vault", open_args(vault, "Zed", "alice-pass")), "User not found: Zed");
}

// The lowered Greek name is used both in the reply and in the manifest file name. Unlocking with
// the same upper-case name must reach that file and return the identical reply.
TEST_F(SessionCommands, FinalSigmaNamesRoundTrip) {
  const std::string reply = h.ok("init_vault", open_args(vault, "ΟΔΟΣ", "pw"));
  EXPECT_NE(reply.find(R"("username":"οδος")"), std::string::npos) << reply;
  EXPECT_TRUE(std::filesystem::exists(vault + "/.vault/manifest_οδος.enc"));
  h.ok("lock_vault");
  EXPECT_EQ(reply, h.ok("unlock_vault", open_args(vault, "ΟΔΟΣ", "pw")));
}

TEST_F(SessionCommands, InitElsewhereReplacesTheSession) {
  h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
  h.ok("store_config", args({{"project", "P"}, {"environment", "dev"}, {"jsonContent", "{}"}}));
  // A second init in another directory replaces alice's session without a lock_vault in between.
  const std::string other = h.ok("init_vault", open_args(dir / "other", "bob", "bob-pass"));
  EXPECT_EQ(mask_ids(other),
            R"({"user":)" + user_text("bob", "admin", "bob-pass") + R"(,"projects":[]})");
  EXPECT_EQ(h.ok("get_session"), other);
  // The config alice stored lives in the old vault, so bob's session reports it as not found
  // rather than locked.
  EXPECT_EQ(h.err("get_config", args({{"project", "P"}, {"environment", "dev"}})),
            "Config not found: P/dev");
}

TEST_F(SessionCommands, LockingEndsTheSession) {
  h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
  h.ok("store_config", args({{"project", "P"}, {"environment", "dev"}, {"jsonContent", "{}"}}));
  h.ok("get_config", args({{"project", "P"}, {"environment", "dev"}}));
  EXPECT_EQ(h.ok("lock_vault"), "null");
  // Locking when no session is open is not an error and returns the same null.
  EXPECT_EQ(h.ok("lock_vault"), "null");
  // The command error carries an "Access denied: " prefix, while get_session reports the bare
  // "Vault is locked".
  EXPECT_EQ(h.err("get_config", args({{"project", "P"}, {"environment", "dev"}})),
            "Access denied: Vault is locked");
  EXPECT_EQ(h.err("get_session"), "Vault is locked");
}

TEST_F(SessionCommands, CheckVaultLooksOnlyForTheEntry) {
  std::filesystem::create_directories(vault);
  std::ofstream(vault + "/.vault") << "not a folder";
  // Only the existence of a ".vault" entry is checked, so a plain file counts as a vault. A
  // missing path or an empty path gives false.
  EXPECT_EQ(h.ok("check_vault", args({{"vaultPath", vault}})), "true");
  EXPECT_EQ(h.ok("check_vault", args({{"vaultPath", dir / "missing/deeper"}})), "false");
  EXPECT_EQ(h.ok("check_vault", args({{"vaultPath", ""}})), "false");
  // A plain file counts as a vault: init refuses, unlock finds no manifest.
  EXPECT_EQ(h.err("init_vault", open_args(vault, "alice", "pw")),
            "Vault already exists at: " + vault + "/.vault");
  // Unlock on a plain-file entry finds no manifest and reports the lowered name.
  EXPECT_EQ(h.err("unlock_vault", open_args(vault, "Alice", "pw")), "User not found: alice");
}

// The session's user is a copy taken at opening: an Admin who removes himself keeps it.
TEST_F(SessionCommands, SessionUserWhoRemovedHimself) {
  const std::string opened = h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
  h.ok("store_config", args({{"project", "P"}, {"environment", "dev"}, {"jsonContent", "{}"}}));
  h.ok("add_user",
       args({{"username", "carol"}, {"role", "admin"}, {"newPassphrase", "carol-pass"}}));
  // Removing "Alice" removes the stored "alice", so names are lowered here too.
  EXPECT_EQ(h.ok("remove_user", args({{"username", "Alice"}})), "null");

  const std::string listed = h.ok("list_users");
  EXPECT_EQ(listed.find("\"alice\""), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"carol\""), std::string::npos) << listed;
  EXPECT_NE(h.ok("get_session").find(R"("username":"alice")"), std::string::npos);
  // Commands look the session user up again, so reads fail on the removed user, while the write
  // fails with the passphrase error instead.
  EXPECT_EQ(h.err("get_config", args({{"project", "P"}, {"environment", "dev"}})),
            "User not found: alice");
  EXPECT_EQ(h.err("search_configs", args({{"query", ""}})), "User not found: alice");
  EXPECT_EQ(
      h.err("store_config", args({{"project", "P"}, {"environment", "dev"}, {"jsonContent", "1"}})),
      "Invalid passphrase");
  h.ok("lock_vault");
  // Once locked, the removed user cannot open a session again.
  EXPECT_EQ(h.err("unlock_vault", open_args(vault, "alice", "alice-pass")),
            "User not found: alice");
}

}  // namespace
}  // namespace tarnwick
