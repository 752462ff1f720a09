/*
 * Exercises how VaultStore stores encrypted config documents in its two modes. With a vault key in
 * the manifest, one shared config.enc is sealed under that key. Without one, a per-user copy such
 * as config_alice.enc is sealed under that user's passphrase, which costs a key derivation on each
 * write and load. The Documents fixture owns a fresh vault for alice and writes entries with
 * write_config_file. Tests then read them back through load_config and load_config_for_edit,
 * decrypt files directly, count derivations, damage files, inject file-system faults with FailOn
 * and compare exact error texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "json/reader.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/support/temp_vault.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

using testing::DerivationCounter;
using testing::FailOn;
using testing::TempVault;

// Every input here is valid JSON; value() is taken without checking the parse.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// nested_arrays(3) gives "[[[]]]", which json::depth counts as 3.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Produces the plaintext entry exactly as a file holds it, with the names as passed, so a caller
// can store names that differ from the path's.
std::string entry_text(std::string_view project, std::string_view environment,
                       std::string_view document) {
  return config_entry_text(
             make_config_entry(std::string(project), std::string(environment), doc(document)))
      .value();
}

// Names are kept untrimmed and in their given case. Data keys come out sorted, and flattened joins
// nested keys with ':' so {"b":{"c":1}} gives "b:c". stored_at takes the clock's first reading and
// updated_at its second.
TEST(ConfigEntryNew, TakesTheNamesAsPassedAndTwoClockReadingsInOrder) {
  testing::TickingClock clock;
  const ConfigEntry entry = make_config_entry(" Shop ", "PROD", doc(R"({"b":{"c":1},"a":2})"));
  EXPECT_EQ(entry.project, " Shop ");
  EXPECT_EQ(entry.environment, "PROD");
  EXPECT_EQ(entry.data, doc(R"({"a":2,"b":{"c":1}})"));
  EXPECT_EQ(entry.flattened, (FlattenedMap{{"a", 2}, {"b:c", 1}}));
  EXPECT_EQ(entry.stored_at, testing::TickingClock::reading(0));
  EXPECT_EQ(entry.updated_at, testing::TickingClock::reading(1));
}

// Depth 126 is written and reads back intact, but depth 127 is refused when the text is made. A
// document too deep to read back therefore never reaches a file.
TEST(ConfigEntryText, DocumentsDeeperThan126LevelsAreRefused) {
  auto ok = config_entry_text(make_config_entry("p", "e", doc(nested_arrays(126))));
  ASSERT_OK(ok);
  auto back = parse_config_entry(*ok);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(json::depth(back->data), 126u);

  auto deep = config_entry_text(make_config_entry("p", "e", doc(nested_arrays(127))));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().display_text(), "Serialization error: recursion limit exceeded");
}

// The folder is configs/shop/prod even though callers pass "Shop" and "Prod"; the snapshot in the
// next test shows the lower-case path.
class Documents : public ::testing::Test {
 protected:
  TempVault vault{"alice", "pw"};
  std::string dir() const { return vault.vault_path("configs/shop/prod"); }
  std::string shared() const { return dir() + "/config.enc"; }
  std::string copy() const { return dir() + "/config_alice.enc"; }
  // Passing the manifest's vault key makes the write go to the shared config.enc.
  void write_shared(std::string_view document) {
    ASSERT_TRUE(vault.store
                    .write_config_file("Shop", "Prod", entry_text("Shop", "Prod", document),
                                       vault.manifest.vault_key, "alice", "pw")
                    .has_value());
  }
  // An empty key selects legacy mode: alice's own copy, sealed under her passphrase. The entry's
  // names are stored in lower case so a load can show they come back as written, not as asked for.
  void write_copy(std::string_view document) {
    ASSERT_TRUE(vault.store
                    .write_config_file("Shop", "Prod", entry_text("shop", "prod", document), "",
                                       "alice", "pw")
                    .has_value());
  }
  Result<ConfigEntry> load(std::string_view environment = "Prod", std::string_view user = "alice") {
    return vault.store.load_config("Shop", environment, user, "pw", vault.manifest);
  }
};

TEST_F(Documents, VaultKeyModeWritesOneSharedFileWithoutKeyDerivation) {
  const DerivationCounter derivations;
  write_shared(R"({"k":1})");
  // The snapshot lists only the two folders and the one shared file, so no per-user copy is made
  // in vault-key mode.
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"shop", "shop/prod", "shop/prod/config.enc"}));
  auto entry = load();
  ASSERT_OK(entry);
  EXPECT_EQ(entry->data, doc(R"({"k":1})"));
  // The shared file is a key blob under the manifest's vault key.
  const auto plain =
      decrypt_with_key(testing::read_file(shared()), *decode_vault_key(vault.manifest.vault_key));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(parse_config_entry(*plain).value(), *entry);
  EXPECT_EQ(derivations.count(), 0u);
}

// The write costs one derivation. The key is cleared only afterwards so the load takes the legacy
// path, which costs the second.
TEST_F(Documents, LegacyModeWritesTheUsersOwnCopyUnderHisPassphrase) {
  const DerivationCounter derivations;
  write_copy(R"({"k":2})");
  EXPECT_EQ(derivations.count(), 1u);
  EXPECT_FALSE(testing::exists(shared()));
  vault.manifest.vault_key.clear();
  auto entry = load();
  ASSERT_OK(entry);
  EXPECT_EQ(derivations.count(), 2u);
  // The entry comes back as written, its names included.
  EXPECT_EQ(entry->project, "shop");
  EXPECT_EQ(entry->data, doc(R"({"k":2})"));
  EXPECT_TRUE(decrypt_with_passphrase(testing::read_file(copy()), "pw").has_value());
}

TEST_F(Documents, LoadFallsBackToTheLegacyCopyOnlyWhenTheSharedFileCannotBeUsed) {
  struct Case {
    const char* name;
    bool shared;
    bool copy;
    std::string vault_key;  // "" keeps the vault's key
    std::string result;     // the document's "from" value, or the error text
  };
  // Encodes 31 bytes, one short of a usable key, so the key decodes but cannot be used.
  const std::string short_key = base64_encode(std::string(31, 'k'));
  // "-" clears the key; a key of the wrong size or one that is not Base64 falls back to the copy
  // even though a shared file is present.
  const Case cases[] = {
      {"shared file present", true, true, "", "shared"},
      {"no shared file, a copy", false, true, "", "copy"},
      {"neither", false, false, "", "Config not found: Shop/Prod"},
      {"legacy mode ignores the shared file", true, true, "-", "copy"},
      {"legacy mode without a copy", true, false, "-", "Config not found: Shop/Prod"},
      {"a vault key of 31 bytes", true, true, short_key, "copy"},
      {"a vault key that is not Base64", true, true, "not base64!", "copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is removed before each row, so files from one row never leak into the next.
    if (testing::exists(dir())) {
      ASSERT_TRUE(remove_tree(dir()).has_value());
    }
    if (c.shared) write_shared(R"({"from":"shared"})");
    if (c.copy) write_copy(R"({"from":"copy"})");
    // A local manifest copy changes the key per row while the vault's own key stays valid for
    // write_shared.
    VaultManifest manifest = vault.manifest;
    if (c.vault_key == "-")
      manifest.vault_key.clear();
    else if (!c.vault_key.empty())
      manifest.vault_key = c.vault_key;
    auto entry = vault.store.load_config("Shop", "Prod", "alice", "pw", manifest);
    if (entry) {
      EXPECT_EQ(entry->data.find("from")->as_string(), c.result);
    } else {
      EXPECT_EQ(entry.error().display_text(), c.result);
    }
    // An edit's load takes the same file, or gives the same error.
    std::size_t size = 0;
    // The edit load must pick the same file as load_config, or fail with the same text. It leaves
    // flattened empty.
    auto for_edit = vault.store.load_config_for_edit("Shop", "Prod", "alice", "pw", manifest, size);
    ASSERT_EQ(for_edit.has_value(), entry.has_value());
    if (entry) {
      EXPECT_EQ(for_edit->data, entry->data);
      EXPECT_EQ(for_edit->project, entry->project);
      EXPECT_TRUE(for_edit->flattened.empty());
    } else {
      EXPECT_EQ(for_edit.error().display_text(), c.result);
    }
  }
}

TEST_F(Documents, DamagedFilesGiveTheirErrorsAndNeverCrash) {
  write_shared(R"({"k":1})");
  write_copy(R"({"k":1})");
  const std::string good_shared = testing::read_file(shared());
  const std::string good_copy = testing::read_file(copy());
  const auto key = *decode_vault_key(vault.manifest.vault_key);
  struct Case {
    const char* name;
    bool legacy;  // damage the copy in legacy mode, else the shared file
    std::string content;
    std::string error;
  };
  // Altered or truncated ciphertext reports "Invalid passphrase" in either mode. A leading
  // non-UTF-8 byte is an IO error. A correctly sealed text that lacks members fails as a
  // serialization error naming the missing field.
  const Case cases[] = {
      {"shared: one character changed", false, testing::flip_base64_char(good_shared, 20),
       "Invalid passphrase"},
      {"shared: truncated", false, good_shared.substr(0, 16), "Invalid passphrase"},
      {"shared: trailing line break", false, good_shared + "\n", "Invalid passphrase"},
      {"shared: not UTF-8", false, "\x80" + good_shared,
       "IO error: stream did not contain valid UTF-8"},
      {"shared: opens but is no entry", false, encrypt_with_key(R"({"project":"p"})", key).value(),
       "Serialization error: missing field `environment` at line 1 column 15"},
      {"copy: one character changed", true, testing::flip_base64_char(good_copy, 30),
       "Invalid passphrase"},
      {"copy: trailing line break", true, good_copy + "\n", "Invalid passphrase"},
      {"copy: truncated below the header", true, good_copy.substr(0, 20), "Invalid passphrase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten every row, so only the row's damaged file is bad and earlier damage
    // never carries over.
    testing::write_file(shared(), c.legacy ? good_shared : c.content);
    testing::write_file(copy(), c.legacy ? c.content : good_copy);
    VaultManifest manifest = vault.manifest;
    if (c.legacy) manifest.vault_key.clear();
    // A damaged shared file is reported as it is: the good copy beside it is not tried.
    auto entry = vault.store.load_config("Shop", "Prod", "alice", "pw", manifest);
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().display_text(), c.error);
    std::size_t size = 0;
    auto for_edit = vault.store.load_config_for_edit("Shop", "Prod", "alice", "pw", manifest, size);
    ASSERT_FALSE(for_edit.has_value());
    EXPECT_EQ(for_edit.error().display_text(), c.error);
  }
}

// An edited document is written as update_config writes it, in either mode: the same entry text
// (with that write's instants), the same metadata, the legacy copy under the passphrase.
TEST_F(Documents, EditedDocumentsAreStoredAsUpdateConfigStoresThem) {
  // store_config creates the environment's metadata and its stored_at first; the loop then edits
  // the document once in each mode.
  ASSERT_OK(vault.store.store_config("Shop", "Prod", doc(R"({"k":1})"), vault.manifest, "pw"));
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy copy" : "shared file");
    VaultManifest manifest = vault.manifest;
    if (legacy) manifest.vault_key.clear();
    // The data holds the key "a:b", which collides with the joined path of a and b, plus an empty
    // object and an empty key. The counts are compared with whatever make_config_entry flattens
    // these into.
    const json::Value data = doc(R"({"a":{"b":[1,{"c":2}]},"a:b":3,"e":{},"":{"x":"y"}})");
    auto saved = vault.store.update_edited_config("Shop", "Prod", data, manifest, "pw", 10);
    ASSERT_OK(saved);
    const std::string path = dir() + (legacy ? "/config_alice.enc" : "/config.enc");
    auto plain = legacy ? decrypt_with_passphrase(testing::read_file(path), "pw")
                        : decrypt_with_key(testing::read_file(path),
                                           *decode_vault_key(vault.manifest.vault_key));
    ASSERT_TRUE(plain.has_value());
    auto entry = parse_config_entry(*plain);
    ASSERT_TRUE(entry.has_value());
    // stored_at is taken from the file and updated_at from the result. Every other byte of the
    // stored entry must equal a freshly made entry.
    ConfigEntry expected = make_config_entry("Shop", "Prod", data);
    expected.stored_at = entry->stored_at;
    expected.updated_at = saved->updated_at;
    EXPECT_EQ(*plain, expected.serialize());
    EXPECT_EQ(saved->property_count, expected.flattened.size());
    // update_edited_config updates the passed manifest's environment metadata as well as the file.
    EXPECT_EQ(manifest.projects[0].environments[0].property_count, expected.flattened.size());
  }
  // A document too deep to read back is refused before anything is written.
  json::Value deep = doc("1");
  // Wrapping kMaxDocumentDepth + 1 times puts the document past the depth limit.
  for (std::size_t i = 0; i < kMaxDocumentDepth + 1; ++i) deep = json::Value(json::Array{deep});
  auto refused = vault.store.update_edited_config("Shop", "Prod", deep, vault.manifest, "pw", 10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display_text(), "Serialization error: recursion limit exceeded");
}

// A folder in place of config.enc is an IO error. Load does not fall back to the good copy written
// beside it.
TEST_F(Documents, AFolderWhereTheSharedFileShouldBeIsAnIoError) {
  ASSERT_TRUE(create_dirs(shared()).has_value());
  write_copy(R"({"k":1})");
  auto entry = load();
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error().kind(), VaultError::Kind::Io);
}

// The rows fix the order of checks: the user first (names match case-sensitively), then the role,
// then the names. A blank environment name trims to empty and is reported as such.
TEST_F(Documents, LoadChecksTheUserThenTheRoleThenTheNames) {
  write_shared(R"({"k":1})");
  testing::add_member(vault.manifest, "dev", Role::Developer, "dev-pw");
  // In vault-key mode the user name and passphrase play no part, so empty ones are accepted.
  ASSERT_TRUE(vault.store
                  .write_config_file("Shop", "DEV", entry_text("Shop", "DEV", "{}"),
                                     vault.manifest.vault_key, "", "")
                  .has_value());
  struct Case {
    const char* name;
    std::string project;
    std::string environment;
    std::string user;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"another case of the stored user name", "Shop", "Prod", "Alice", "User not found: Alice"},
      {"unknown user before a bad name", "a/b", "Prod", "zed", "User not found: zed"},
      {"developer reads dev in any case", "Shop", "dev", "dev", ""},
      {"developer refused staging", "Shop", "staging", "dev",
       "Access denied: Developer role cannot access staging environment"},
      {"role refusal before a bad name", "a/b", "Prod", "dev",
       "Access denied: Developer role cannot access Prod environment"},
      {"bad project name", "..", "Prod", "alice",
       "Access denied: Project name contains invalid characters"},
      {"empty environment name", "Shop", " ", "alice",
       "Invalid JSON: Environment name cannot be empty"},
      {"no document", "Shop", "qa", "alice", "Config not found: Shop/qa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = vault.store.load_config(c.project, c.environment, c.user, "pw", vault.manifest);
    if (c.error.empty()) {
      EXPECT_OK(entry);
    } else {
      ASSERT_FALSE(entry.has_value());
      EXPECT_EQ(entry.error().display_text(), c.error);
    }
  }
}

// Each FailOn lives for one row and fails only the operation whose path contains the given part.
// EACCES is reported as error 13.
TEST_F(Documents, WriteFailuresLeaveTheFileAsItWas) {
  write_shared(R"({"v":"old"})");
  const std::string before = testing::read_file(shared());
  const std::string text = entry_text("Shop", "Prod", R"({"v":"new"})");
  struct Case {
    const char* name;
    FsOp op;
    std::string path_part;
    std::string error;
  };
  const Case cases[] = {
      {"folder creation", FsOp::CreateDirs, "prod", "IO error: Permission denied (os error 13)"},
      {"temporary file", FsOp::OpenTemp, "config.enc", "IO error: Permission denied (os error 13)"},
      {"write", FsOp::WriteTemp, "config.enc", "IO error: Permission denied (os error 13)"},
      {"sync", FsOp::SyncTemp, "config.enc", "IO error: Permission denied (os error 13)"},
      {"rename", FsOp::RenameTemp, "config.enc", "IO error: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FailOn fail(c.op, c.path_part, EACCES);
    auto written = vault.store.write_config_file("Shop", "Prod", text, vault.manifest.vault_key,
                                                 "alice", "pw");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display_text(), c.error);
    // After each failure the old file is unchanged, and no temporary or extra file remains in the
    // folder.
    EXPECT_EQ(testing::read_file(shared()), before);
    EXPECT_EQ(testing::paths_of(testing::snapshot(dir())),
              (std::vector<std::string>{"config.enc"}));
  }
}

// The user name is checked only in legacy mode, where it becomes part of the copy's file name.
// Every refusal comes before any folder exists and before any key derivation.
TEST_F(Documents, WriteRefusesBadNamesBeforeCreatingAnyFolder) {
  struct Case {
    const char* name;
    std::string project;
    std::string environment;
    std::string vault_key;
    std::string user;
    std::string error;
  };
  const std::string key = vault.manifest.vault_key;
  const Case cases[] = {
      {"project", "a\\b", "Prod", key, "alice",
       "Access denied: Project name contains invalid characters"},
      {"environment", "Shop", ". .", key, "alice",
       "Access denied: Environment name contains invalid characters"},
      {"user name in legacy mode", "Shop", "Prod", "", "../x",
       "Access denied: User name contains invalid characters"},
  };
  const DerivationCounter derivations;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written =
        vault.store.write_config_file(c.project, c.environment, "{}", c.vault_key, c.user, "pw");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display_text(), c.error);
  }
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            std::vector<std::string>{});
  EXPECT_EQ(derivations.count(), 0u);
  // In vault-key mode the user name takes no part in the path.
  EXPECT_TRUE(vault.store.write_config_file("Shop", "Prod", "{}", key, "", "").has_value());
}

// A 31-byte key and "%%%%", which is not Base64, both fail only after the folder is made. Neither
// leaves a config.enc, and both are reported as "Invalid passphrase".
TEST_F(Documents, AVaultKeyThatIsNot32BytesFailsTheWriteAfterTheFolderIsMade) {
  for (const std::string& key : {base64_encode(std::string(31, 'k')), std::string("%%%%")}) {
    SCOPED_TRACE(key);
    auto written = vault.store.write_config_file("Shop", "Prod", "{}", key, "alice", "pw");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display_text(), "Invalid passphrase");
    EXPECT_TRUE(testing::is_dir(dir()));
    EXPECT_FALSE(testing::exists(shared()));
  }
}

}  // namespace
}  // namespace tarnwick
