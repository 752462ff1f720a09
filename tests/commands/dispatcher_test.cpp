// The dispatcher's own behaviour: name matching, argument refusals, the locked state of every
// command, the order of the checks, and the boundary that keeps an abnormal end from escaping.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "commands/support/harness.h"
#include "vault/files.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::TempDir;

TEST(Dispatcher, NamesThatAreNoCommandAreLeftToTheShell) {
  Harness h;
  // The two NUL cases pass explicit lengths (16 and 12) so the bytes after the NUL stay in the
  // view. A plain literal would stop at the NUL and become the real command name, so those two
  // entries would no longer test an embedded NUL.
  for (std::string_view name :
       {std::string_view("Get_Session"), std::string_view("get_session "),
        std::string_view(" get_session"), std::string_view(""), std::string_view("getsession"),
        std::string_view("plugin:dialog|open"), std::string_view("lock_vault\n"),
        std::string_view("get_session\0junk", 16), std::string_view("lock_vault\0x", 12)}) {
    // SCOPED_TRACE labels a failure with the name under test, because the loop alone gives no hint
    // which entry failed.
    SCOPED_TRACE(name);
    // The harness reports whether a command took the request and how many answers it sent. Every
    // name here differs from a served command only by case, blanks, a newline, a NUL or a foreign
    // form, or is empty.
    testing::Answer a = h.call(name);
    // Unhandled with zero answers means the request is left to the shell, which answers with its
    // own not-found text.
    EXPECT_FALSE(a.handled);
    EXPECT_EQ(a.answers, 0);
  }
  // The name goes into the text unchanged, so the trailing blank of the second case shows as a
  // doubled space before "not found".
  EXPECT_EQ(command_not_found_text("Get_Session"), "Command Get_Session not found");
  EXPECT_EQ(command_not_found_text("get_session "), "Command get_session  not found");
}

// Each refusal names the first bad key in the command's own key order, then gives the inner reason
// after a colon. The table pins the exact text for missing keys, wrong JSON types, unreadable text
// and raw-bytes payloads.
TEST(Dispatcher, ArgumentRefusalsNameTheFirstBadKey) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;  // JSON, or nullptr for a raw-bytes payload
    const char* expected;
  };
  // A non-object argument is reported as a missing key rather than a type error. With "{}",
  // add_user names username, the first of its keys.
  const Case cases[] = {
      {"missing second key", "get_config", R"({"project":"p"})",
       "invalid args `environment` for command `get_config`: command get_config missing required "
       "key environment"},
      {"empty object names the first key", "add_user", "{}",
       "invalid args `username` for command `add_user`: command add_user missing required key "
       "username"},
      {"arguments not an object", "check_vault", "[\"x\"]",
       "invalid args `vaultPath` for command `check_vault`: command check_vault missing required "
       "key vaultPath"},
      {"key names are case-sensitive", "check_vault", R"({"VaultPath":"x"})",
       "invalid args `vaultPath` for command `check_vault`: command check_vault missing required "
       "key vaultPath"},
      {"number", "check_vault", R"({"vaultPath":7})",
       "invalid args `vaultPath` for command `check_vault`: invalid type: integer `7`, expected a "
       "string"},
      {"null", "remove_user", R"({"username":null})",
       "invalid args `username` for command `remove_user`: invalid type: null, expected a string"},
      {"boolean", "update_property",
       R"({"project":"p","environment":"e","propertyKey":"k","newValue":true})",
       "invalid args `newValue` for command `update_property`: invalid type: boolean `true`, "
       "expected a string"},
      {"array", "search_configs", R"({"query":["host"]})",
       "invalid args `query` for command `search_configs`: invalid type: array, expected a string"},
      {"object", "rename_project", R"({"oldName":"a","newName":{}})",
       "invalid args `newName` for command `rename_project`: invalid type: object, expected a "
       "string"},
      {"text that is not UTF-8", "store_config",
       "{\"project\":\"Shop\",\"environment\":\"\xC0\xAF\",\"jsonContent\":\"{}\"}",
       "invalid args `environment` for command `store_config`: invalid unicode code point"},
      {"bytes payload", "store_config", nullptr,
       "invalid args `project` for command `store_config`: command store_config expected a value "
       "for key project but the IPC call used a bytes payload"},
      {"bytes payload for a session command", "unlock_vault", nullptr,
       "invalid args `vaultPath` for command `unlock_vault`: command unlock_vault expected a value "
       "for key vaultPath but the IPC call used a bytes payload"},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with a null args field go through call_bytes, which sends a raw-bytes payload instead
    // of JSON text.
    testing::Answer a = c.args ? h.call(c.command, c.args) : h.call_bytes(c.command);
    // Even a refused request counts as handled and gets exactly one answer, an error.
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_text(), c.expected);
  }
}

// With no vault open, each command of the table is called once. Session commands answer the locked
// text, while check_vault, init_vault, lock_vault and unlock_vault answer from their own checks.
TEST(Dispatcher, EveryCommandWhileLocked) {
  TempDir dir;
  // nowhere lies in a fresh temp dir and is never created; the last check proves that no command
  // created it.
  const std::string nowhere = dir / "nowhere";
  struct Case {
    const char* command;
    std::string args;
    bool ok;
    std::string expected;  // reply text, or the error as the page shows it
  };
  const std::string locked = "Access denied: Vault is locked";
  // init_vault fails on the "a/b" user name, and unlock_vault fails because nothing exists at the
  // path.
  const Case cases[] = {
      {"check_vault", args({{"vaultPath", nowhere}}), true, "false"},
      {"init_vault", args({{"vaultPath", nowhere}, {"username", "a/b"}, {"passphrase", "p"}}),
       false, "Access denied: User name contains invalid characters"},
      {"lock_vault", "{}", true, "null"},
      {"get_session", "{}", false, "Vault is locked"},
      {"get_config", args({{"project", "p"}, {"environment", "e"}}), false, locked},
      {"store_config", args({{"project", "p"}, {"environment", "e"}, {"jsonContent", "x"}}), false,
       locked},
      {"update_property",
       args({{"project", "p"}, {"environment", "e"}, {"propertyKey", "k"}, {"newValue", "1"}}),
       false, locked},
      {"delete_property", args({{"project", "p"}, {"environment", "e"}, {"propertyKey", "k"}}),
       false, locked},
      {"update_config_raw", args({{"project", "p"}, {"environment", "e"}, {"jsonContent", "["}}),
       false, locked},
      {"rename_project", args({{"oldName", "a"}, {"newName", "b/c"}}), false, locked},
      {"delete_environment", args({{"project", ""}, {"environment", ""}}), false, locked},
      {"search_configs", args({{"query", ""}}), false, locked},
      {"add_user", args({{"username", "u"}, {"role", "owner"}, {"newPassphrase", "p"}}), false,
       locked},
      {"remove_user", args({{"username", "u"}}), false, locked},
      {"list_users", "{}", false, locked},
      {"unlock_vault", args({{"vaultPath", nowhere}, {"username", "u"}, {"passphrase", "p"}}),
       false, "Vault not found at: " + nowhere},
  };
  // Every command of the table, each once: a command added to the program needs its case here.
  std::set<std::string_view> served;
  // The set comparison catches a command missing from cases or not served. The size comparison
  // also catches a command listed twice in cases, which the sets would collapse into one.
  for (const Command& command : command_table()) served.insert(command.name);
  std::set<std::string_view> tried;
  for (const Case& c : cases) tried.insert(c.command);
  EXPECT_EQ(tried, served);
  EXPECT_EQ(std::size(cases), command_table().size());
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::Answer a = h.call(c.command, c.args);
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    // Streaming the answer prints all of it when the ok flag differs.
    EXPECT_EQ(a.ok, c.ok) << a;
    // On success the reply text is compared; on failure error_text() is compared, which is the
    // error as the page shows it.
    EXPECT_EQ(c.ok ? a.text : a.error_text(), c.expected);
  }
  // Nothing above created anything.
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// Commands whose table entry has takes_arguments false must run on any payload, raw bytes or a
// bare number, and must never answer an "invalid args" refusal.
TEST(Dispatcher, CommandsWithoutPageArgumentsIgnoreWhateverComes) {
  Harness h;
  std::vector<std::string_view> without;
  for (const Command& c : command_table()) {
    if (!c.takes_arguments) without.push_back(c.name);
  }
  // Pins which commands take no arguments, in table order. A new argument-less command must be
  // added to this list.
  EXPECT_EQ(without, (std::vector<std::string_view>{"lock_vault", "get_session", "list_users"}));
  for (std::string_view command : without) {
    SCOPED_TRACE(command);
    testing::Answer bytes = h.call_bytes(command);
    testing::Answer number = h.call(command, "42");
    for (const testing::Answer& a : {bytes, number}) {
      EXPECT_TRUE(a.handled);
      EXPECT_EQ(a.answers, 1);
      EXPECT_EQ(a.text.find("invalid args"), std::string::npos) << a;
    }
  }
  // A bytes payload does not change lock_vault's normal "null" result.
  EXPECT_EQ(h.call_bytes("lock_vault").text, "null");
}

// Arguments text the shell could not read: the three commands without page arguments run, every
// other command of the table answers the shell's refusal.
TEST(Dispatcher, UnreadArgumentsStopOnlyCommandsThatTakeArguments) {
  struct Case {
    std::string_view command;
    bool ok;
    std::string expected;
  };
  // The shell hands this text over as UnreadArgsText. Every argument-taking command must pass it
  // on unchanged as its error.
  const std::string refusal = "invalid args for command x: recursion limit exceeded";
  // The expected texts carry quotes because this channel sees the raw JSON of each answer, not
  // error_text(). The three argument-less commands answer just as they would while locked.
  std::vector<Case> cases = {
      {"lock_vault", true, "null"},
      {"get_session", false, "\"Vault is locked\""},
      {"list_users", false, "\"Access denied: Vault is locked\""},
  };
  // Argument-taking commands come from the table, so a new command is covered without editing this
  // test.
  for (const Command& command : command_table()) {
    if (command.takes_arguments) cases.push_back({command.name, false, "\"" + refusal + "\""});
  }
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    int answers = 0;
    bool ok = false;
    std::string text;
    // The request is built by hand because only here can args be UnreadArgsText. The two lambdas
    // record which side of the channel answered and how often.
    Request request;
    request.command = c.command;
    request.args = UnreadArgsText{refusal};
    request.answer =
        AnswerChannel([&](std::string t) { ++answers, ok = true, text = std::move(t); },
                      [&](std::string t) { ++answers, ok = false, text = std::move(t); });
    // invoke_handler returns true for every case: each name is served, even when it only answers
    // with an error.
    EXPECT_TRUE(invoke_handler(h.state(), request));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text, c.expected);
  }
}

// get_config is missing a key while locked and gets the argument refusal, not the locked refusal,
// so arguments are checked before the session.
TEST(Dispatcher, ArgumentRefusalComesBeforeTheLockedRefusal) {
  Harness h;
  EXPECT_EQ(h.err("get_config", R"({"project":"p"})"),
            "invalid args `environment` for command `get_config`: command get_config missing "
            "required key environment");
}

// Only the first answer passes through. result("1") counts, and the later error and second result
// are dropped, so the counts are 1 and 0.
TEST(Dispatcher, AnswerChannelTakesOneAnswer) {
  int results = 0;
  int errors = 0;
  AnswerChannel channel([&](std::string) { ++results; }, [&](std::string) { ++errors; });
  channel.result("1");
  channel.error("\"x\"");
  channel.result("2");
  EXPECT_TRUE(channel.answered());
  EXPECT_EQ(results, 1);
  EXPECT_EQ(errors, 0);
}

// A body that ends by an exception while it holds the session lock must not take the program down:
// the request gets an error text. A failed allocation keeps the session; anything else drops it,
// so later commands answer as locked.
TEST(Dispatcher, AbnormalEndsAnswerAndOnlyAFailedAllocationKeepsTheSession) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* store_error;
    const char* init_error;
    bool session_kept;
  };
  // bad_alloc maps to an IO error with os error 12. Any other exception maps to an internal error
  // that names the command.
  const Case cases[] = {
      {"failed allocation", [] { throw std::bad_alloc(); },
       "IO error: Cannot allocate memory: command store_config (os error 12)",
       "IO error: Cannot allocate memory: command init_vault (os error 12)", true},
      {"any other exception", [] { throw std::runtime_error("broken"); },
       "Internal error: command store_config ended abnormally",
       "Internal error: command init_vault ended abnormally", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dir and harness for each case keep the dropped session of the second case from
    // reaching the first.
    TempDir dir;
    Harness h;
    h.ok("init_vault",
         args({{"vaultPath", dir / "v"}, {"username", "alice"}, {"passphrase", "pw"}}));
    {
      // The hook throws on its first call, so store_config ends by exception inside its body while
      // it holds the session lock. The return is never reached.
      ScopedFaultHook hook([&](FsOp, std::string_view) -> std::optional<int> {
        c.fail();
        return std::nullopt;
      });
      testing::Answer a = h.call(
          "store_config", args({{"project", "p"}, {"environment", "e"}, {"jsonContent", "{}"}}));
      EXPECT_TRUE(a.handled);
      EXPECT_EQ(a.answers, 1);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error_text(), c.store_error);
    }
    // After a failed allocation the session still serves reads and a repeat of the same store. Any
    // other exception leaves every session command answering as locked.
    if (c.session_kept) {
      EXPECT_TRUE(h.call("get_session").ok);
      EXPECT_TRUE(h.call("list_users").ok);
      h.ok("store_config", args({{"project", "p"}, {"environment", "e"}, {"jsonContent", "{}"}}));
    } else {
      EXPECT_EQ(h.err("get_session"), "Vault is locked");
      EXPECT_EQ(h.err("list_users"), "Access denied: Vault is locked");
    }

    // An abnormal end outside the lock (init does its vault work first) leaves the state alone.
    h.ok("unlock_vault",
         args({{"vaultPath", dir / "v"}, {"username", "alice"}, {"passphrase", "pw"}}));
    {
      // The same throwing hook, now around init_vault, which does its vault work before taking the
      // lock. The unlocked alice session must survive in both cases, as the final get_session
      // checks.
      ScopedFaultHook hook([&](FsOp, std::string_view) -> std::optional<int> {
        c.fail();
        return std::nullopt;
      });
      EXPECT_EQ(h.err("init_vault",
                      args({{"vaultPath", dir / "w"}, {"username", "bob"}, {"passphrase", "pw"}})),
                c.init_error);
    }
    EXPECT_TRUE(h.call("get_session").ok);
  }
}

}  // namespace
}  // namespace tarnwick
