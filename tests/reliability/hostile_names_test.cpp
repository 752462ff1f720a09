// Names that try to leave the vault folder, or that the file system cannot take, sent through every
// command that forms a path from them. The vault sits two folders deep inside a sandbox that also
// holds files a traversal would reach; the whole sandbox is compared before and after each request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "reliability/support/reliability.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick::reliability {
namespace {

using testing::describe_difference;
using testing::read_file;
using testing::Snapshot;
using testing::snapshot;
using testing::TempDir;
using testing::write_file;

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kAdminPass = "alice-pass";

// What a name does to the rule that guards paths.
enum class Class {
  Invalid,  // refused as invalid characters ("..", separators, ":", only dots and blanks)
  Empty,    // refused as empty after trimming
  Nul,      // passes the rule; the file system cannot take it
  Long,     // passes the rule; longer than a file name may be
};

struct Name {
  const char* label;
  std::string text;
  Class cls;
};

std::vector<Name> hostile_names() {
  return {
      {"two dots", "..", Class::Invalid},
      {"parent traversal", "../../../../outside", Class::Invalid},
      {"traversal after a name", "shop/../../..", Class::Invalid},
      {"slash inside", "a/b", Class::Invalid},
      {"absolute path", "/tmp", Class::Invalid},
      {"lone slash", "/", Class::Invalid},
      {"backslash inside", "a\\b", Class::Invalid},
      {"backslash traversal", "..\\..\\outside", Class::Invalid},
      {"lone backslash", "\\", Class::Invalid},
      {"lone colon", ":", Class::Invalid},
      {"drive prefix", "c:payments", Class::Invalid},
      {"two dots inside", "app..old", Class::Invalid},
      {"one dot", ".", Class::Invalid},
      {"three dots", "...", Class::Invalid},
      {"dots and a blank", ". .", Class::Invalid},
      {"dots, tab and blanks", " .\t. ", Class::Invalid},
      {"empty", "", Class::Empty},
      {"blanks", "   ", Class::Empty},
      {"tab and line feed", "\t\n", Class::Empty},
      {"no-break space", "\u00a0", Class::Empty},
      {"ideographic space", "\u3000", Class::Empty},
      {"NUL inside", std::string("a\0b", 3), Class::Nul},
      {"lone NUL", std::string("\0", 1), Class::Nul},
      {"300 letters", std::string(300, 'n'), Class::Long},
  };
}

// One argument of one command that becomes part of a path.
struct Slot {
  const char* label;
  const char* command;
  std::function<json::Value(const std::string& name, const TempDir& box)> args;
  NameKind kind;
  // The answer's beginning for a name the rule lets through but the file system refuses.
  const char* on_nul;
  const char* on_long;
  bool is_init = false;  // creates a vault in a new folder
};

std::vector<Slot> slots() {
  constexpr const char* kIo = "IO error: ";
  constexpr const char* kNoConfig = "Config not found: ";
  constexpr const char* kNoUser = "User not found: ";
  const std::string doc = R"({"a":1})";
  using S = const TempDir&;
  using N = const std::string&;
  return {
      {"store_config project", "store_config",
       [doc](N n, S) {
         return args_of({{"project", n}, {"environment", "prod"}, {"jsonContent", doc}});
       },
       NameKind::Project, kIo, kIo},
      {"store_config environment", "store_config",
       [doc](N n, S) {
         return args_of({{"project", "Shop"}, {"environment", n}, {"jsonContent", doc}});
       },
       NameKind::Environment, kIo, kIo},
      {"get_config project", "get_config",
       [](N n, S) {
         return args_of({{"project", n}, {"environment", "prod"}});
       },
       NameKind::Project, kNoConfig, kNoConfig},
      {"get_config environment", "get_config",
       [](N n, S) {
         return args_of({{"project", "Shop"}, {"environment", n}});
       },
       NameKind::Environment, kNoConfig, kNoConfig},
      {"update_config_raw project", "update_config_raw",
       [doc](N n, S) {
         return args_of({{"project", n}, {"environment", "prod"}, {"jsonContent", doc}});
       },
       NameKind::Project, kIo, kIo},
      {"update_config_raw environment", "update_config_raw",
       [doc](N n, S) {
         return args_of({{"project", "Shop"}, {"environment", n}, {"jsonContent", doc}});
       },
       NameKind::Environment, kIo, kIo},
      {"update_property project", "update_property",
       [](N n, S) {
         return args_of(
             {{"project", n}, {"environment", "prod"}, {"propertyKey", "a"}, {"newValue", "2"}});
       },
       NameKind::Project, kNoConfig, kNoConfig},
      {"update_property environment", "update_property",
       [](N n, S) {
         return args_of(
             {{"project", "Shop"}, {"environment", n}, {"propertyKey", "a"}, {"newValue", "2"}});
       },
       NameKind::Environment, kNoConfig, kNoConfig},
      {"delete_property project", "delete_property",
       [](N n, S) {
         return args_of({{"project", n}, {"environment", "prod"}, {"propertyKey", "a"}});
       },
       NameKind::Project, kNoConfig, kNoConfig},
      {"delete_property environment", "delete_property",
       [](N n, S) {
         return args_of({{"project", "Shop"}, {"environment", n}, {"propertyKey", "a"}});
       },
       NameKind::Environment, kNoConfig, kNoConfig},
      {"delete_environment project", "delete_environment",
       [](N n, S) {
         return args_of({{"project", n}, {"environment", "prod"}});
       },
       NameKind::Project, kNoConfig, kNoConfig},
      {"delete_environment environment", "delete_environment",
       [](N n, S) {
         return args_of({{"project", "Shop"}, {"environment", n}});
       },
       NameKind::Environment, kNoConfig, kNoConfig},
      {"rename_project old name", "rename_project",
       [](N n, S) {
         return args_of({{"oldName", n}, {"newName", "Fine"}});
       },
       NameKind::Project, kNoConfig, kNoConfig},
      // Shop's folder exists, so the rename reaches the file system with the new name.
      {"rename_project new name", "rename_project",
       [](N n, S) {
         return args_of({{"oldName", "Shop"}, {"newName", n}});
       },
       NameKind::Project, kIo, kIo},
      {"add_user", "add_user",
       [](N n, S) {
         return args_of({{"username", n}, {"role", "viewer"}, {"newPassphrase", "pw-123456"}});
       },
       NameKind::User, kIo, kIo},
      {"remove_user", "remove_user",
       [](N n, S) {
         return args_of({{"username", n}});
       },
       NameKind::User, kNoUser, kNoUser},
      {"unlock_vault", "unlock_vault",
       [](N n, S box) {
         return args_of({{"vaultPath", box / "box/vault"}, {"username", n}, {"passphrase", "pw"}});
       },
       NameKind::User, kNoUser, kNoUser},
      {"init_vault", "init_vault",
       [](N n, S box) {
         return args_of({{"vaultPath", box / "box/second"}, {"username", n}, {"passphrase", "pw"}});
       },
       NameKind::User, kIo, kIo, true},
  };
}

std::string rule_refusal(NameKind kind, Class cls) {
  if (kind == NameKind::Project) {
    return cls == Class::Empty ? "Invalid JSON: Project name cannot be empty"
                               : "Access denied: Project name contains invalid characters";
  }
  // The reasons for environment and user names are the vault's own; the variant is fixed.
  return cls == Class::Empty ? "Invalid JSON: " : "Access denied: ";
}

// Only the folder `inside` (relative to the sandbox) and what lies in it differ between the trees.
::testing::AssertionResult changed_only_inside(const Snapshot& before, const Snapshot& after,
                                               const std::string& inside) {
  auto within = [&](const std::string& path) {
    return path == inside || path.starts_with(inside + "/");
  };
  std::string outside;
  for (const auto& [path, content] : after) {
    auto old = before.find(path);
    if ((old == before.end() || old->second != content) && !within(path)) outside += " " + path;
  }
  for (const auto& [path, content] : before) {
    if (!after.contains(path) && !within(path)) outside += " " + path;
  }
  if (outside.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "changed outside " << inside << ":" << outside;
}

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bait a traversal would reach: a folder beside the vault holding a document copy that is
    // really sealed under the admin's passphrase, and a file beside the vault's root.
    std::filesystem::create_directories(box / "outside/e");
    std::filesystem::create_directories(box / "box");
    write_file(box / "box/sentinel.txt", "keep me");
    auto sealed = encrypt_with_passphrase("{\"bait\":true}", kAdminPass);
    ASSERT_TRUE(sealed.has_value());
    write_file(box / "outside/e/config_alice.enc", *sealed);
    write_file(box / "outside/e/config_bob.enc", *sealed);
    write_file(box / "outside/e/config.enc", *sealed);

    ASSERT_TRUE(app.call("init_vault", args_of({{"vaultPath", root()},
                                                {"username", "alice"},
                                                {"passphrase", std::string(kAdminPass)}}))
                    .ok);
    ASSERT_TRUE(store("Shop", "prod", R"({"a":1})").ok);
  }

  std::string root() const { return box / "box/vault"; }

  DriverAnswer store(const std::string& project, const std::string& environment,
                     const std::string& json) {
    return app.call(
        "store_config",
        args_of({{"project", project}, {"environment", environment}, {"jsonContent", json}}));
  }

  DriverAnswer unlock() {
    return app.call("unlock_vault", args_of({{"vaultPath", root()},
                                             {"username", "alice"},
                                             {"passphrase", std::string(kAdminPass)}}));
  }

  // What the session shows: its projects and its users.
  std::string session_view() {
    return app.call("get_session", json::Value(json::Object{})).line +
           app.call("list_users", json::Value(json::Object{})).line;
  }

  TempDir box;
  InProcess app;
};

TEST_F(HostileNames, EveryPathFormingArgumentRefusesOrContainsTheName) {
  for (const Slot& slot : slots()) {
    for (const Name& name : hostile_names()) {
      SCOPED_TRACE(std::string(slot.label) + " / " + name.label);
      const std::string session_before = session_view();
      const Snapshot before = snapshot(box.path());

      const DriverAnswer answer = app.call(slot.command, slot.args(name.text, box));
      const Snapshot after = snapshot(box.path());
      ASSERT_FALSE(answer.ok) << answer.line;
      const std::string text = answer.error_text();

      switch (name.cls) {
        case Class::Invalid:
        case Class::Empty: {
          const std::string expected = rule_refusal(slot.kind, name.cls);
          if (slot.kind == NameKind::Project) {
            EXPECT_EQ(text, expected);
          } else {
            EXPECT_THAT(text, StartsWith(expected));
          }
          // Refused before any path is formed: nothing anywhere changed, the session neither.
          EXPECT_EQ(describe_difference(before, after), "");
          EXPECT_EQ(session_view(), session_before);
          break;
        }
        case Class::Nul:
        case Class::Long: {
          EXPECT_THAT(text, StartsWith(name.cls == Class::Nul ? slot.on_nul : slot.on_long));
          if (slot.is_init) {
            // Creation makes the vault's folders before its first save fails (what a failed
            // first save leaves is the vault's documented state), all inside the new root.
            EXPECT_TRUE(changed_only_inside(before, after, "box/second"));
            std::filesystem::remove_all(box / "box/second");
          } else {
            EXPECT_EQ(describe_difference(before, after), "");
          }
          // A failed add keeps the new user in the session; start each case from the files.
          ASSERT_TRUE(unlock().ok);
          break;
        }
      }
    }
  }
  // The bait and the vault's own document are as they were.
  EXPECT_EQ(read_file(box / "box/sentinel.txt"), "keep me");
  const DriverAnswer doc =
      app.call("get_config", args_of({{"project", "Shop"}, {"environment", "prod"}}));
  ASSERT_TRUE(doc.ok) << doc.line;
  EXPECT_EQ(json::write_compact(*doc.value.find("data")), R"({"a":1})");
}

// Odd names that the rule lets through must still land as one folder level inside the vault.
TEST_F(HostileNames, OddButLawfulNamesStayOneFolderInsideTheVault) {
  struct Case {
    const char* label;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"fullwidth full stops", "\uFF0E\uFF0E"},
      {"one-dot leader pair", "\u2024\u2024"},
      {"fullwidth solidus", "a\uFF0Fb"},
      {"percent-encoded dots", "%2e%2e"},
      {"tilde", "~"},
      {"leading dash", "-rf"},
      {"right-to-left override", "a\u202Eb"},
      {"dot at an end", "name."},
      {"255 letters", std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int as_environment = 0; as_environment < 2; ++as_environment) {
      const std::string project = as_environment ? "Shop" : c.name;
      const std::string environment = as_environment ? c.name : "dev";
      const Snapshot before = snapshot(box.path());
      const DriverAnswer stored = store(project, environment, R"({"k":"v"})");
      ASSERT_TRUE(stored.ok) << stored.line;
      const Snapshot after = snapshot(box.path());
      EXPECT_TRUE(changed_only_inside(before, after, "box/vault/.vault"));
      // configs/<project>/<environment>/config.enc, and the manifest: nothing deeper or elsewhere.
      for (const auto& [path, content] : after) {
        if (before.contains(path) || !path.starts_with("box/vault/.vault/configs/")) continue;
        const std::string rest = path.substr(std::string("box/vault/.vault/configs/").size());
        EXPECT_LE(std::count(rest.begin(), rest.end(), '/'), 2) << path;
      }
      const DriverAnswer read =
          app.call("get_config", args_of({{"project", project}, {"environment", environment}}));
      ASSERT_TRUE(read.ok) << read.line;
      const DriverAnswer deleted = app.call(
          "delete_environment", args_of({{"project", project}, {"environment", environment}}));
      ASSERT_TRUE(deleted.ok) << deleted.line;
      EXPECT_TRUE(changed_only_inside(before, snapshot(box.path()), "box/vault/.vault"));
    }
  }
}

// Bytes that are not UTF-8 (an overlong "/" among them) cannot come from the page, whose texts
// are JavaScript strings, but they can from any other caller of the dispatcher. Whatever the
// answer, the vault must stay readable: the manifest and the documents are sealed as UTF-8 text
// and a text that is not UTF-8 never opens again, so the dispatcher refuses such argument texts.
TEST_F(HostileNames, TextThatIsNotUtf8NeverLocksTheVault) {
  struct Case {
    const char* label;
    const char* command;
    json::Value args;
  };
  const std::vector<Case> cases = {
      {"project name", "store_config",
       args_of({{"project", "\xC0\xAF"}, {"environment", "prod"}, {"jsonContent", "{}"}})},
      {"environment name", "store_config",
       args_of({{"project", "Shop"}, {"environment", "\xFF"}, {"jsonContent", "{}"}})},
      {"document text", "store_config",
       args_of(
           {{"project", "Shop"}, {"environment", "prod"}, {"jsonContent", "{\"a\":\"\xFF\"}"}})},
      {"property value", "update_property",
       args_of({{"project", "Shop"},
                {"environment", "prod"},
                {"propertyKey", "a"},
                {"newValue", "\xFF"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    app.call(c.command, c.args);
    const DriverAnswer unlocked = unlock();
    ASSERT_TRUE(unlocked.ok) << unlocked.line;
    const DriverAnswer read =
        app.call("get_config", args_of({{"project", "Shop"}, {"environment", "prod"}}));
    EXPECT_TRUE(read.ok) << read.line;
  }
}

// The rule holds for names read from a manifest too: a manifest (sealed under the right passphrase,
// so it opens) whose project and environment names point out of the vault, in a vault without a
// vault key, where adding and removing users walk every environment's per-user copies.
TEST_F(HostileNames, NamesFromAManifestCannotLeadOutOfTheVault) {
  VaultStore store(root());
  auto manifest = store.load_manifest("alice", kAdminPass);
  ASSERT_OK(manifest);
  const UtcInstant when = manifest->created_at;
  manifest->vault_key.clear();
  manifest->projects.insert(
      manifest->projects.begin(),
      ProjectMeta{"../../../../outside", {EnvironmentMeta{"e", 1, when, when}}, when});
  manifest->projects.push_back(
      ProjectMeta{"Other", {EnvironmentMeta{"../../../../../outside/e", 1, when, when}}, when});
  User bob = manifest->users.front();
  bob.id = "00000000-0000-4000-8000-000000000000";
  bob.username = "bob";
  bob.role = Role::Viewer;
  bob.passphrase_fingerprint = compute_fingerprint("bob-pass");
  manifest->users.push_back(bob);
  auto sealed = encrypt_with_passphrase(manifest_to_pretty_json(*manifest), kAdminPass);
  ASSERT_TRUE(sealed.has_value());
  write_file(root() + "/.vault/manifest_alice.enc", *sealed);
  ASSERT_TRUE(unlock().ok);

  struct Case {
    const char* label;
    const char* command;
    json::Value args;
    const char* answer_begins;  // nullptr: the command succeeds
  };
  const std::vector<Case> cases = {
      {"search walks every environment", "search_configs", args_of({{"query", ""}}), nullptr},
      {"get_config", "get_config",
       args_of({{"project", "../../../../outside"}, {"environment", "e"}}), "Access denied: "},
      {"add_user copies per-user documents", "add_user",
       args_of({{"username", "carol"}, {"role", "admin"}, {"newPassphrase", "carol-pass"}}),
       "Access denied: "},
      {"remove_user deletes per-user documents", "remove_user", args_of({{"username", "bob"}}),
       "Access denied: "},
      {"delete_environment", "delete_environment",
       args_of({{"project", "../../../../outside"}, {"environment", "e"}}), "Access denied: "},
      {"rename_project", "rename_project",
       args_of({{"oldName", "../../../../outside"}, {"newName", "Moved"}}), "Access denied: "},
  };
  const Snapshot before = snapshot(box.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DriverAnswer answer = app.call(c.command, c.args);
    if (c.answer_begins == nullptr) {
      EXPECT_TRUE(answer.ok) << answer.line;
      EXPECT_THAT(answer.line, ::testing::Not(HasSubstr("bait")));
    } else {
      ASSERT_FALSE(answer.ok) << answer.line;
      EXPECT_THAT(answer.error_text(), StartsWith(c.answer_begins));
    }
    EXPECT_TRUE(changed_only_inside(before, snapshot(box.path()), "box/vault"));
    ASSERT_TRUE(unlock().ok);
  }
  // Nothing was written, moved or deleted anywhere: the refusals come before any file work.
  EXPECT_EQ(describe_difference(before, snapshot(box.path())), "");
}

}  // namespace
}  // namespace tarnwick::reliability
