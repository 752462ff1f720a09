// rename_project, delete_environment, search_configs, add_user, remove_user and list_users
// through the dispatcher.

#include <gtest/gtest.h>

#include "commands/support/harness.h"
#include "vault/crypto.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::mask_ids;
using testing::TempDir;

std::string open_args(const std::string& path, std::string_view user, std::string_view pass) {
  return args({{"vaultPath", path}, {"username", user}, {"passphrase", pass}});
}

// The fixed clock's time in Z form, used for every stored_at, updated_at and created_at in the
// expected texts.
constexpr const char* kT = "2026-03-01T09:15:00.250Z";

// Builds one environment entry of the project list, e.g. env_text("dev", 1) gives name "dev",
// property_count 1 and both timestamps as kT.
std::string env_text(std::string_view name, int count) {
  return std::string(R"({"name":")") + std::string(name) + R"(","property_count":)" +
         std::to_string(count) + R"(,"stored_at":")" + kT + R"(","updated_at":")" + kT + "\"}";
}

class VaultCommands : public ::testing::Test {
 protected:
  // The fixture leaves Shop with Prod (3 leaves: database:Host, hosts, port) and dev (1), and
  // Billing with uat (1).
  void SetUp() override {
    h.ok("init_vault", open_args(vault, "alice", "alice-pass"));
    store("Shop", "Prod", R"({"database":{"Host":"db"},"hosts":["a"],"port":1})");
    store("Shop", "dev", R"({"host":"localhost"})");
    store("Billing", "uat", R"({"api":{"url":"x"}})");
  }
  void store(std::string_view project, std::string_view environment, std::string_view json) {
    h.ok("store_config",
         args({{"project", project}, {"environment", environment}, {"jsonContent", json}}));
  }

  testing::FixedClock clock;
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
};

TEST_F(VaultCommands, RenameAndDeleteAnswerTheProjectList) {
  // The old name matches regardless of case, and the new name is trimmed ("  Store " becomes
  // "Store"). The reply is the whole project list, with Store before Billing.
  EXPECT_EQ(h.ok("rename_project", args({{"oldName", "shop"}, {"newName", "  Store "}})),
            std::string(R"([{"name":"Store","environments":[)") + env_text("Prod", 3) + "," +
                env_text("dev", 1) + R"(],"created_at":")" + kT + R"("},{"name":"Billing",)" +
                R"("environments":[)" + env_text("uat", 1) + R"(],"created_at":")" + kT + "\"}]");
  EXPECT_EQ(h.err("rename_project", args({{"oldName", "Store"}, {"newName", "a/b"}})),
            "Access denied: Project name contains invalid characters");
  // An unknown project is reported with an empty environment part after the slash.
  EXPECT_EQ(h.err("rename_project", args({{"oldName", "Nope"}, {"newName", "X"}})),
            "Config not found: Nope/");

  // Environments match regardless of case. Once a project's last environment is gone the project
  // leaves the list, so the final delete answers "[]".
  h.ok("delete_environment", args({{"project", "store"}, {"environment", "PROD"}}));
  h.ok("delete_environment", args({{"project", "Store"}, {"environment", "dev"}}));
  EXPECT_EQ(h.err("delete_environment", args({{"project", "Billing"}, {"environment", "qa"}})),
            "Config not found: Billing/qa");
  EXPECT_EQ(h.ok("delete_environment", args({{"project", "Billing"}, {"environment", "uat"}})),
            "[]");
  EXPECT_TRUE(h.ok("get_session").ends_with(R"(,"projects":[]})"));
}

TEST_F(VaultCommands, Search) {
  // The query is matched regardless of case against key paths only. "HOST" hits database:Host,
  // hosts and host, and array values come back whole.
  EXPECT_EQ(h.ok("search_configs", args({{"query", "HOST"}})),
            R"([{"project":"Shop","environment":"Prod","key":"database:Host","value":"db"},)"
            R"({"project":"Shop","environment":"Prod","key":"hosts","value":["a"]},)"
            R"({"project":"Shop","environment":"dev","key":"host","value":"localhost"}])");
  // "localhost" occurs only as a value, so it finds nothing.
  EXPECT_EQ(h.ok("search_configs", args({{"query", "localhost"}})), "[]");
  // Every key path of every document: 3 + 1 + 1.
  const std::string all = h.ok("search_configs", args({{"query", ""}}));
  std::size_t hits = 0;
  for (std::size_t at = all.find("\"key\""); at != std::string::npos;
       at = all.find("\"key\"", at + 1)) {
    ++hits;
  }
  // The empty query matches every key path: 3 from Prod, 1 from dev, 1 from uat.
  EXPECT_EQ(hits, 5u);

  h.ok("add_user", args({{"username", "dave"}, {"role", "developer"}, {"newPassphrase", "pw"}}));
  h.ok("unlock_vault", open_args(vault, "dave", "pw"));
  // For a developer the same empty query leaves out Shop/Prod.
  EXPECT_EQ(h.ok("search_configs", args({{"query", ""}})),
            R"([{"project":"Shop","environment":"dev","key":"host","value":"localhost"},)"
            R"({"project":"Billing","environment":"uat","key":"api:url","value":"x"}])");
}

TEST_F(VaultCommands, OnlyAdminsManageProjectsAndUsers) {
  // The role "Editor" is accepted despite its capital letter.
  h.ok("add_user", args({{"username", "erin"}, {"role", "Editor"}, {"newPassphrase", "pw"}}));
  // The session text is taken before erin acts, so it can be compared with the state after her
  // refusals.
  const std::string before = h.ok("get_session");
  h.ok("unlock_vault", open_args(vault, "erin", "pw"));
  struct Case {
    const char* command;
    std::string args;
    const char* expected;
  };
  // For the role "owner", the invalid-role refusal comes before the admin check.
  const Case cases[] = {
      {"rename_project", args({{"oldName", "Shop"}, {"newName", "X"}}),
       "Access denied: Only Admin can rename projects"},
      {"delete_environment", args({{"project", "Shop"}, {"environment", "dev"}}),
       "Access denied: Only Admin can delete environments"},
      {"add_user", args({{"username", "v"}, {"role", "viewer"}, {"newPassphrase", "pw"}}),
       "Access denied: Only Admin can manage users"},
      {"add_user", args({{"username", "v"}, {"role", "owner"}, {"newPassphrase", "pw"}}),
       "Access denied: Invalid role: owner"},
      {"remove_user", args({{"username", "alice"}}), "Access denied: Only Admin can manage users"},
      {"list_users", "{}", "Access denied: Only Admin can list users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(h.err(c.command, c.args), c.expected);
  }
  h.ok("unlock_vault", open_args(vault, "alice", "alice-pass"));
  // The refusals changed nothing.
  EXPECT_EQ(mask_ids(h.ok("get_session")), mask_ids(before));
}

TEST_F(VaultCommands, Users) {
  const std::string added =
      h.ok("add_user",
           args({{"username", "Dave"}, {"role", "Developer"}, {"newPassphrase", "dave-pass"}}));
  // The reply stores the user name and role in lower case and carries the fingerprint that
  // compute_fingerprint gives for the passphrase.
  const std::string dave = std::string(R"({"id":"<uuid>","username":"dave","role":"developer",)") +
                           R"("created_at":")" + kT + R"(","passphrase_fingerprint":")" +
                           compute_fingerprint("dave-pass") +
                           R"(","assigned_projects":[],"assigned_environments":[]})";
  EXPECT_EQ(mask_ids(added), dave);
  const std::string listed = mask_ids(h.ok("list_users"));
  EXPECT_TRUE(listed.starts_with(R"({"users":[{"id":"<uuid>","username":"alice")")) << listed;
  EXPECT_TRUE(listed.ends_with("," + dave + "]}")) << listed;

  struct Case {
    const char* role;
    const char* expected;
  };
  // A role must name a known role exactly, apart from case. "dev" and "editor " with its trailing
  // blank are both refused.
  const Case refused[] = {
      {"dev", "Access denied: Invalid role: dev"},
      {"editor ", "Access denied: Invalid role: editor "},
      {"", "Access denied: Invalid role: "},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(
        h.err("add_user", args({{"username", "x"}, {"role", c.role}, {"newPassphrase", "p"}})),
        c.expected);
  }
  // The duplicate check ignores case, but the message echoes the name as sent.
  EXPECT_EQ(
      h.err("add_user", args({{"username", "DAVE"}, {"role", "EDITOR"}, {"newPassphrase", "p"}})),
      "User already exists: DAVE");
  // alice is the only admin, so she cannot be removed.
  EXPECT_EQ(h.err("remove_user", args({{"username", "alice"}})),
            "Access denied: Cannot remove the last admin");
  EXPECT_EQ(h.err("remove_user", args({{"username", "nobody"}})), "User not found: nobody");
  // Removal matches the name regardless of case and answers null.
  EXPECT_EQ(h.ok("remove_user", args({{"username", "DAVE"}})), "null");
  EXPECT_EQ(mask_ids(h.ok("list_users")).find("dave"), std::string::npos);
  EXPECT_NE(h.ok("list_users").find("alice"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
