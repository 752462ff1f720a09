// get_config, store_config and update_config_raw through the dispatcher: replies, the JSON text
// rules, nesting limits, role checks and their order.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "commands/support/harness.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::TempDir;

// Builds the three keys that init_vault and unlock_vault both take.
std::string open_args(const std::string& path, std::string_view user, std::string_view pass) {
  return args({{"vaultPath", path}, {"username", user}, {"passphrase", pass}});
}

std::string doc_args(std::string_view project, std::string_view environment,
                     std::string_view json) {
  return args({{"project", project}, {"environment", environment}, {"jsonContent", json}});
}

// Gives a JSON array nested depth levels deep, e.g. nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each test starts with a new vault opened by alice through init_vault. Members initialise in
// declaration order, so dir must come before vault, whose initializer reads it. FixedClock keeps
// every timestamp at the constant the expectations use.
class DocumentCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.ok("init_vault", open_args(vault, "alice", "alice-pass")); }

  testing::FixedClock clock;
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
};

// property_count counts leaf paths: a, b:x and b:y make 3. The array counts as one leaf, and the
// empty object e adds none.
TEST_F(DocumentCommands, StoreThenGet) {
  EXPECT_EQ(
      h.ok("store_config", doc_args("Shop", "Prod", R"({"b":{"y":1,"x":"s"},"a":[1,2],"e":{}})")),
      R"({"project":"Shop","environment":"Prod","property_count":3})");
  // The lookup ignores case in project and environment names, but the reply uses the stored
  // casing. data comes back with keys sorted, and flattened joins nested keys with ':'.
  EXPECT_EQ(
      h.ok("get_config", args({{"project", "shop"}, {"environment", "PROD"}})),
      R"({"project":"Shop","environment":"Prod","data":{"a":[1,2],"b":{"x":"s","y":1},"e":{}},)"
      R"("flattened":{"a":[1,2],"b:x":"s","b:y":1},"property_count":3,)"
      R"("updated_at":"2026-03-01T09:15:00.250+00:00"})");
  // The session's manifest entry writes the same instant with "Z", where get_config uses "+00:00".
  EXPECT_NE(h.ok("get_session")
                .find(R"("projects":[{"name":"Shop","environments":[{"name":"Prod",)"
                      R"("property_count":3,"stored_at":"2026-03-01T09:15:00.250Z")"),
            std::string::npos);
}

TEST_F(DocumentCommands, DocumentTexts) {
  struct Case {
    const char* name;
    std::string json;
    std::string expected;  // the reply, or the error as the page shows it
    bool ok;
  };
  // Any JSON root is stored, and a scalar or array yields 0 properties. A repeated member keeps
  // its last value, so "a" becomes an object with one leaf. 126 levels pass; 127 parse but fail
  // when written back; 128 fail in the parser at column 128.
  const Case cases[] = {
      {"array", "[1,2,3]", R"({"project":"P","environment":"dev","property_count":0})", true},
      {"number with blanks", " \t\n42\r\n",
       R"({"project":"P","environment":"dev","property_count":0})", true},
      {"repeated member keeps the last", R"({"a":1,"a":{"b":2}})",
       R"({"project":"P","environment":"dev","property_count":1})", true},
      {"126 levels", nested(126), R"({"project":"P","environment":"dev","property_count":0})",
       true},
      {"one letter", "x", "Invalid JSON: expected value at line 1 column 1", false},
      {"empty", "", "Invalid JSON: EOF while parsing a value at line 1 column 0", false},
      {"two values", "{} {}", "Invalid JSON: trailing characters at line 1 column 4", false},
      {"127 levels", nested(127), "Serialization error: recursion limit exceeded", false},
      {"128 levels", nested(128), "Invalid JSON: recursion limit exceeded at line 1 column 128",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Answer a = h.call("store_config", doc_args("P", "dev", c.json));
    EXPECT_EQ(a.ok, c.ok) << a;
    EXPECT_EQ(c.ok ? a.text : a.error_text(), c.expected);
  }
  // update_config_raw applies the same parser depth limit.
  EXPECT_EQ(h.err("update_config_raw", doc_args("P", "dev", nested(128))),
            "Invalid JSON: recursion limit exceeded at line 1 column 128");
}

TEST_F(DocumentCommands, RawUpdateNeedsAnObjectAndCreatesNoMetadata) {
  h.ok("store_config", doc_args("Shop", "Prod", R"({"a":1})"));
  // "[1]" parses but is refused for its array root, while "[1" fails in the parser first.
  EXPECT_EQ(h.err("update_config_raw", doc_args("Shop", "Prod", "[1]")),
            "Invalid JSON: Advanced edit requires a JSON object at the root");
  EXPECT_EQ(h.err("update_config_raw", doc_args("Shop", "Prod", "[1")),
            "Invalid JSON: EOF while parsing a list at line 1 column 2");

  // The reply echoes the names as sent ("shop", "prod"), not the stored casing.
  EXPECT_EQ(h.ok("update_config_raw", doc_args("shop", "prod", R"({"z":{"y":true},"a":2})")),
            R"({"project":"shop","environment":"prod","data":{"a":2,"z":{"y":true}},)"
            R"("flattened":{"a":2,"z:y":true},"property_count":2,)"
            R"("updated_at":"2026-03-01T09:15:00.250+00:00"})");

  // A project the manifest does not list: written and answered, but no metadata appears.
  h.ok("update_config_raw", doc_args("Ghost", "dev", R"({"k":"v"})"));
  EXPECT_NE(
      h.ok("get_config", args({{"project", "Ghost"}, {"environment", "dev"}})).find(R"("k":"v")"),
      std::string::npos);
  // Ghost never shows in the session, yet the Prod entry now counts 2 properties from the raw
  // update above.
  const std::string after = h.ok("get_session");
  EXPECT_EQ(after.find("Ghost"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("property_count":2)"), std::string::npos) << after;
}

// Each role against the document commands; the role check comes before parsing.
TEST_F(DocumentCommands, RoleChecks) {
  // Two environments let the developer be tried against production and against a non-production
  // one.
  h.ok("store_config", doc_args("Shop", "production", R"({"a":1})"));
  h.ok("store_config", doc_args("Shop", "Uat", R"({"a":1})"));
  // Each added user is named after its role and has the passphrase "pw".
  for (const char* role : {"editor", "viewer", "developer"}) {
    h.ok("add_user", args({{"username", role}, {"role", role}, {"newPassphrase", "pw"}}));
  }
  struct Case {
    const char* user;
    const char* command;
    std::string args;
    std::string expected;  // the error, or empty for success
  };
  // The viewer and developer update cases send unparsable JSON and still get the role refusal, so
  // the role check comes before parsing. The developer's store_config on uat gets past the role
  // check and fails only in the parser.
  const Case cases[] = {
      {"editor", "update_config_raw", doc_args("Shop", "production", R"({"b":2})"), ""},
      {"editor", "store_config", doc_args("Shop", "production", "{}"),
       "Access denied: Only Admin can store configs"},
      {"viewer", "update_config_raw", doc_args("Shop", "production", "not json"),
       "Access denied: Viewer role cannot update configs"},
      {"viewer", "get_config", args({{"project", "Shop"}, {"environment", "production"}}), ""},
      {"developer", "update_config_raw", doc_args("Shop", "uat", "[1"),
       "Access denied: Developer role cannot update configs"},
      {"developer", "get_config", args({{"project", "Shop"}, {"environment", "production"}}),
       "Access denied: Developer role cannot access production environment"},
      {"developer", "get_config", args({{"project", "Shop"}, {"environment", "uat"}}), ""},
      {"developer", "store_config", doc_args("Shop", "uat", "x"),
       "Invalid JSON: expected value at line 1 column 1"},
  };
  // current holds the unlocked user, so unlock_vault runs only when the user changes. It starts
  // empty, so the first case unlocks editor in place of alice.
  std::string_view current;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.command);
    if (current != c.user) h.ok("unlock_vault", open_args(vault, c.user, "pw"));
    current = c.user;
    testing::Answer a = h.call(c.command, c.args);
    if (c.expected.empty()) {
      EXPECT_TRUE(a.ok) << a;
    } else {
      EXPECT_EQ(a.error_text(), c.expected);
    }
  }
}

// A member of the share can make any file huge at no cost to himself (a sparse file). Each is
// refused at once with the operation's read error; the search answers the rest and the session
// stays open.
TEST_F(DocumentCommands, GiantSparseFilesAreRefusedAndTheSessionStays) {
  h.ok("store_config", doc_args("Shop", "Prod", R"({"host":"a"})"));
  h.ok("store_config", doc_args("Shop", "Dev", R"({"host":"b"})"));
  // Paths of the Shop/Prod document and alice's manifest inside the vault's .vault directory.
  const std::string document = vault + "/.vault/configs/shop/prod/config.enc";
  const std::string manifest = vault + "/.vault/manifest_alice.enc";
  // The manifest text is kept so it can be written back after each truncation.
  const std::string manifest_text = testing::read_file(manifest);
  const std::string too_large = "IO error: File too large (os error 27)";
  // Shifting by 30 gives 4 GiB and 100 GiB. truncate extends each file to that size without
  // writing its contents.
  for (const std::uint64_t size : {std::uint64_t{4} << 30, std::uint64_t{100} << 30}) {
    SCOPED_TRACE(size >> 30);
    ASSERT_EQ(::truncate(document.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(h.err("get_config", args({{"project", "Shop"}, {"environment", "Prod"}})), too_large);
    // The search leaves out the oversized Prod document and still finds Dev's host. The query
    // matches the key regardless of case.
    EXPECT_EQ(h.ok("search_configs", args({{"query", "HOST"}})),
              R"([{"project":"Shop","environment":"Dev","key":"host","value":"b"}])");
    EXPECT_TRUE(h.call("get_session").ok);

    ASSERT_EQ(::truncate(manifest.c_str(), static_cast<off_t>(size)), 0);
    // unlock_vault reads alice's oversized manifest and is refused with the same error, yet the
    // already open session is kept.
    EXPECT_EQ(h.err("unlock_vault", open_args(vault, "alice", "alice-pass")), too_large);
    EXPECT_TRUE(h.call("get_session").ok) << "the open session stays as it was";
    // Restoring the manifest and unlocking again lets the next, larger size start from a readable
    // vault.
    testing::write_file(manifest, manifest_text);
    h.ok("unlock_vault", open_args(vault, "alice", "alice-pass"));
  }
}

}  // namespace
}  // namespace tarnwick
