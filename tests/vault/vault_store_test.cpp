/*
 * Tests storing and updating configuration documents. It covers how store_config and update_config
 * create or refresh manifest metadata, match names, place files and check roles, and what each
 * failing step leaves on disk and in memory. In vault-key mode one shared config.enc per
 * environment is used, and each user's manifest file is separate. In legacy mode each user writes
 * a config_<user>.enc copy of their own, and each copy costs a key derivation. TickingClock
 * numbers clock readings, DerivationCounter counts key derivations, and FailOn and ScopedFaultHook
 * intercept file operations.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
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
using testing::TickingClock;

// Calls value() on the parse result, so every document text here must be valid JSON.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

class Storing : public ::testing::Test {
 protected:
  // Alice is the vault's first user, with passphrase "pw". The helpers below default to it.
  TempVault vault{"alice", "pw"};
  Result<ConfigEntry> store(std::string_view project, std::string_view environment,
                            std::string_view document, std::string_view passphrase = "pw") {
    return vault.store.store_config(project, environment, doc(document), vault.manifest,
                                    passphrase);
  }
  Result<ConfigEntry> update(std::string_view project, std::string_view environment,
                             std::string_view document, std::string_view passphrase = "pw") {
    return vault.store.update_config(project, environment, doc(document), vault.manifest,
                                     passphrase);
  }
  // Reloads the saved manifest, so comparing it with the session's copy shows whether a save
  // happened.
  VaultManifest on_disk(std::string_view user = "alice", std::string_view passphrase = "pw") {
    return vault.store.load_manifest(user, passphrase).value();
  }
};

// The readings show the order of steps: the entry takes readings 0 and 1, the environment 2 and 3,
// and the new project 4. Metadata gets fresh readings rather than copies of the entry's.
TEST_F(Storing, AStoreCreatesTheMetadataWithItsClockReadingsInOrder) {
  TickingClock clock;
  const DerivationCounter derivations;
  auto entry = store("Shop", "Prod", R"({"db":{"host":"h","port":1},"debug":true})");
  ASSERT_OK(entry);
  // One derivation, for the manifest only, because the document is under the vault key.
  EXPECT_EQ(derivations.count(), 1u);  // the manifest only: the document is under the vault key
  EXPECT_EQ(entry->project, "Shop");
  EXPECT_EQ(entry->flattened.size(), 3u);
  EXPECT_EQ(entry->stored_at, TickingClock::reading(0));
  EXPECT_EQ(entry->updated_at, TickingClock::reading(1));

  ASSERT_EQ(vault.manifest.projects.size(), 1u);
  const ProjectMeta& project = vault.manifest.projects[0];
  EXPECT_EQ(project.name, "Shop");
  ASSERT_EQ(project.environments.size(), 1u);
  const EnvironmentMeta& environment = project.environments[0];
  EXPECT_EQ(environment.name, "Prod");
  EXPECT_EQ(environment.property_count, 3u);
  EXPECT_EQ(environment.stored_at, TickingClock::reading(2));
  EXPECT_EQ(environment.updated_at, TickingClock::reading(3));
  EXPECT_EQ(project.created_at, TickingClock::reading(4));
  EXPECT_EQ(on_disk(), vault.manifest);
}

TEST_F(Storing, NamesMatchIgnoringAsciiCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(store("Shop", "Prod", R"({"a":1})").has_value());
  const EnvironmentMeta first = vault.manifest.projects[0].environments[0];
  TickingClock clock;
  // The returned entry carries the names as given, while the manifest keeps the first spelling.
  // stored_at is kept, and updated_at is reading 2 because the entry used readings 0 and 1.
  auto second = store("shop", "PROD", R"({"a":1,"b":2})");
  ASSERT_OK(second);
  EXPECT_EQ(second->project, "shop");
  EXPECT_EQ(second->environment, "PROD");

  ASSERT_EQ(vault.manifest.projects.size(), 1u);
  ASSERT_EQ(vault.manifest.projects[0].environments.size(), 1u);
  const EnvironmentMeta& now = vault.manifest.projects[0].environments[0];
  EXPECT_EQ(vault.manifest.projects[0].name, "Shop");
  EXPECT_EQ(now.name, "Prod");
  EXPECT_EQ(now.property_count, 2u);
  EXPECT_EQ(now.stored_at, first.stored_at);
  EXPECT_EQ(now.updated_at, TickingClock::reading(2));  // after the entry's two readings
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"shop", "shop/prod", "shop/prod/config.enc"}));
  EXPECT_EQ(vault.store.load_config("Shop", "Prod", "alice", "pw", vault.manifest).value().data,
            doc(R"({"a":1,"b":2})"));
}

// Names that differ only in a case outside A-Z name one folder: the second name refers to the
// entry of that folder instead of becoming a second entry whose document would replace the first's.
TEST_F(Storing, NamesThatShareAFolderReferToTheEntryOfThatFolder) {
  struct Case {
    const char* name;
    const char* first[2];   // project, environment
    const char* second[2];  // the same folder
  };
  const Case cases[] = {
      {"project, a non-ASCII capital", {"Café", "prod"}, {"CAFÉ", "prod"}},
      {"project, the Kelvin sign", {"Kiosk", "prod"}, {"\u212Aiosk", "prod"}},
      {"environment, a non-ASCII capital", {"Shop", "Ünit"}, {"shop", "ÜNIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault.manifest.projects.clear();
    // The first document has two properties and the second has one, so a count of 1 shows that the
    // second store refreshed the first entry.
    ASSERT_TRUE(store(c.first[0], c.first[1], R"({"v":1,"w":1})").has_value());
    ASSERT_TRUE(store(c.second[0], c.second[1], R"({"v":2})").has_value());
    ASSERT_EQ(vault.manifest.projects.size(), 1u);
    const ProjectMeta& project = vault.manifest.projects[0];
    EXPECT_EQ(project.name, c.first[0]);
    ASSERT_EQ(project.environments.size(), 1u);
    EXPECT_EQ(project.environments[0].name, c.first[1]);
    EXPECT_EQ(project.environments[0].property_count, 1u);  // the second document's
    EXPECT_EQ(on_disk(), vault.manifest);
    // Either spelling reads the one document, and deleting by the other leaves nothing behind.
    for (const auto* names : {c.first, c.second}) {
      EXPECT_EQ(
          vault.store.load_config(names[0], names[1], "alice", "pw", vault.manifest).value().data,
          doc(R"({"v":2})"));
    }
    // Deleting by the other spelling removes the one entry, the project and every folder.
    ASSERT_OK(vault.store.delete_environment(vault.manifest, c.second[0], c.second[1], "pw"));
    EXPECT_TRUE(vault.manifest.projects.empty());
    EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
              std::vector<std::string>{});
  }
}

// An array has no keys to flatten, so the count is 0 while the document is still stored in full.
TEST_F(Storing, ADocumentThatIsNoObjectIsStoredWholeWithNoProperties) {
  auto entry = store("p", "e", "[1,2,3]");
  ASSERT_OK(entry);
  EXPECT_TRUE(entry->flattened.empty());
  EXPECT_EQ(vault.manifest.projects[0].environments[0].property_count, 0u);
  EXPECT_EQ(vault.store.load_config("p", "e", "alice", "pw", vault.manifest).value().data,
            doc("[1,2,3]"));
}

TEST_F(Storing, ANewEnvironmentOfAKnownProjectGoesToTheEndOfItsList) {
  ASSERT_TRUE(store("Shop", "dev", "{}").has_value());
  ASSERT_TRUE(store("Other", "dev", "{}").has_value());
  // "SHOP" matches the existing Shop, so uat is appended to its environments and no third project
  // is made.
  ASSERT_TRUE(store("SHOP", "uat", "{}").has_value());
  ASSERT_EQ(vault.manifest.projects.size(), 2u);
  ASSERT_EQ(vault.manifest.projects[0].environments.size(), 2u);
  EXPECT_EQ(vault.manifest.projects[0].environments[1].name, "uat");
}

// An update writes the document but only refreshes metadata that already exists. An unlisted
// environment or project adds nothing to the manifest, yet the manifest is saved every time.
TEST_F(Storing, UpdateRefreshesExistingMetadataOnlyAndAlwaysSaves) {
  ASSERT_TRUE(store("Shop", "Prod", R"({"a":1})").has_value());
  const VaultManifest before = vault.manifest;
  {
    SCOPED_TRACE("an environment that the manifest does not list");
    auto entry = update("Shop", "qa", R"({"x":1})");
    ASSERT_OK(entry);
    EXPECT_EQ(vault.manifest, before);
    EXPECT_TRUE(testing::exists(vault.vault_path("configs/shop/qa/config.enc")));
  }
  {
    SCOPED_TRACE("a project that the manifest does not list");
    // The saved file is spoiled on purpose, so the later reload shows that the update rewrote it.
    testing::write_file(vault.vault_path("manifest_alice.enc"), "stale");
    ASSERT_TRUE(update("Nope", "dev", "{}").has_value());
    EXPECT_EQ(vault.manifest, before);
    EXPECT_EQ(on_disk(), before);  // saved although nothing changed
  }
  {
    SCOPED_TRACE("a listed environment");
    TickingClock clock;
    ASSERT_TRUE(update("SHOP", "prod", R"({"a":1,"b":{"c":2,"d":3}})").has_value());
    const EnvironmentMeta& environment = vault.manifest.projects[0].environments[0];
    EXPECT_EQ(environment.name, "Prod");
    EXPECT_EQ(environment.property_count, 3u);
    EXPECT_EQ(environment.stored_at, before.projects[0].environments[0].stored_at);
    // Reading 2 again, because the entry takes readings 0 and 1. The stored spelling "Prod" is
    // kept although "prod" was given.
    EXPECT_EQ(environment.updated_at, TickingClock::reading(2));
  }
}

// Only Admin may store. Viewer and Developer may not update, while Editor and Admin may.
// Passphrases must match exactly, so "PW" and "pw " fail. A refusal changes no file, leaves memory
// unchanged and derives no key, so these checks come before any key work.
TEST_F(Storing, RolesAndPassphrasesAreCheckedBeforeAnythingIsDone) {
  testing::add_member(vault.manifest, "ed", Role::Editor, "ed-pw");
  testing::add_member(vault.manifest, "vi", Role::Viewer, "vi-pw");
  testing::add_member(vault.manifest, "de", Role::Developer, "de-pw");
  struct Case {
    const char* name;
    bool is_store;
    const char* passphrase;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"editor store", true, "ed-pw", "Access denied: Only Admin can store configs"},
      {"viewer store", true, "vi-pw", "Access denied: Only Admin can store configs"},
      {"developer store", true, "de-pw", "Access denied: Only Admin can store configs"},
      {"unknown passphrase store", true, "PW", "Invalid passphrase"},
      {"viewer update", false, "vi-pw", "Access denied: Viewer role cannot update configs"},
      {"developer update", false, "de-pw", "Access denied: Developer role cannot update configs"},
      {"unknown passphrase update", false, "pw ", "Invalid passphrase"},
      {"editor update", false, "ed-pw", nullptr},
      {"admin update", false, "pw", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured per case, because allowed cases write p/dev and later cases compare against that
    // state.
    const auto disk = testing::snapshot(vault.root);
    const VaultManifest memory = vault.manifest;
    const DerivationCounter derivations;
    auto entry =
        c.is_store ? store("p", "dev", "{}", c.passphrase) : update("p", "dev", "{}", c.passphrase);
    if (c.error == nullptr) {
      EXPECT_OK(entry);
      continue;
    }
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().display_text(), c.error);
    EXPECT_EQ(testing::snapshot(vault.root), disk);
    EXPECT_EQ(vault.manifest, memory);
    EXPECT_EQ(derivations.count(), 0u);
  }
}

// What each failing step leaves, in both storage modes.
TEST_F(Storing, FailuresLeaveTheDiskAndTheSessionAsTheStepLeftThem) {
  ASSERT_TRUE(store("Shop", "Prod", R"({"v":"old"})").has_value());
  // 31 bytes, one short of the length accepted, is reported as an invalid passphrase rather than
  // as an I/O error.
  const std::string short_key = base64_encode(std::string(31, 'k'));
  enum class Memory { Unchanged, Changed };
  struct Case {
    const char* name;
    bool legacy;
    const char* project;
    const char* document;
    std::string vault_key;  // replaces the manifest's when not empty
    FsOp op;
    const char* path_part;  // nullptr: no fault
    const char* error;
    Memory memory;
    bool document_replaced;
  };
  // 127 nested arrays, one level past the 126 that StoringDepth accepts.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // Only the two manifest-save cases change memory and replace the document. Every earlier failure
  // leaves both memory and disk as they were.
  const Case cases[] = {
      {"document too deep", false, "Shop", deep.c_str(), "", FsOp::Status, nullptr,
       "Serialization error: recursion limit exceeded", Memory::Unchanged, false},
      {"bad project name", false, "Sh:op", "{}", "", FsOp::Status, nullptr,
       "Access denied: Project name contains invalid characters", Memory::Unchanged, false},
      {"folder creation", false, "Shop", "{}", "", FsOp::CreateDirs, "prod",
       "IO error: Permission denied (os error 13)", Memory::Unchanged, false},
      {"vault key of 31 bytes", false, "Shop", "{}", short_key, FsOp::Status, nullptr,
       "Invalid passphrase", Memory::Unchanged, false},
      {"shared file write", false, "Shop", "{}", "", FsOp::WriteTemp, "config.enc",
       "IO error: Permission denied (os error 13)", Memory::Unchanged, false},
      {"manifest save", false, "Shop", R"({"v":"new"})", "", FsOp::RenameTemp, "manifest_",
       "IO error: Permission denied (os error 13)", Memory::Changed, true},
      {"legacy copy write", true, "Shop", "{}", "", FsOp::OpenTemp, "config_alice",
       "IO error: Permission denied (os error 13)", Memory::Unchanged, false},
      {"legacy manifest save", true, "Shop", R"({"v":"new"})", "", FsOp::SyncTemp, "manifest_",
       "IO error: Permission denied (os error 13)", Memory::Changed, true},
  };
  const VaultManifest stored = vault.manifest;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault.manifest = stored;
    // Legacy mode is set by clearing the vault key. Alice's copy of the old document is then
    // written, so the legacy cases start from an existing copy.
    if (c.legacy) vault.manifest.vault_key.clear();
    if (!c.vault_key.empty()) vault.manifest.vault_key = c.vault_key;
    if (c.legacy) {
      ASSERT_TRUE(vault.store
                      .write_config_file("Shop", "Prod",
                                         config_entry_text(make_config_entry("Shop", "Prod",
                                                                             doc(R"({"v":"old"})")))
                                             .value(),
                                         "", "alice", "pw")
                      .has_value());
    }
    const VaultManifest memory = vault.manifest;
    const std::string manifest_file = testing::read_file(vault.vault_path("manifest_alice.enc"));
    const auto disk = testing::snapshot(vault.root);

    Result<ConfigEntry> entry;
    if (c.path_part != nullptr) {
      const FailOn fail(c.op, c.path_part, EACCES);
      // The fault lasts only for this call. "PROD" matches the stored "Prod".
      entry = store(c.project, "PROD", c.document);
    } else {
      entry = store(c.project, "PROD", c.document);
    }
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().display_text(), c.error);
    // No failure in this table reaches the saved manifest.
    EXPECT_EQ(testing::read_file(vault.vault_path("manifest_alice.enc")), manifest_file);
    if (c.memory == Memory::Unchanged) {
      EXPECT_EQ(vault.manifest, memory);
    } else {
      // Changed means the environment's updated_at moved on before the manifest save failed.
      EXPECT_NE(vault.manifest.projects[0].environments[0].updated_at,
                memory.projects[0].environments[0].updated_at);
    }
    if (c.document_replaced) {
      EXPECT_EQ(vault.store.load_config("Shop", "Prod", "alice", "pw", vault.manifest)
                    .value()
                    .data.find("v")
                    ->as_string(),
                "new");
    } else {
      // Nothing new on disk: no file added, none changed (the folder already existed).
      EXPECT_EQ(testing::snapshot(vault.root), disk);
    }
  }
}

// Each user has a manifest file of their own, while documents are shared. Alice's store leaves
// bob's file and listing untouched.
TEST(StoringTwoUsers, VaultKeyModeSharesTheDocumentButNotTheManifest) {
  TempVault vault("alice", "a-pw");
  ASSERT_TRUE(
      vault.store.add_user(vault.manifest, "bob", Role::Editor, "b-pw", "a-pw").has_value());
  VaultManifest bob = vault.store.load_manifest("bob", "b-pw").value();
  const std::string bobs_file = testing::read_file(vault.vault_path("manifest_bob.enc"));

  ASSERT_TRUE(vault.store.store_config("Shop", "dev", doc(R"({"a":1})"), vault.manifest, "a-pw")
                  .has_value());
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_bob.enc")), bobs_file);
  EXPECT_TRUE(vault.store.load_manifest("bob", "b-pw").value().projects.empty());
  // Bob reads the shared file at once, although his manifest lists no such project.
  EXPECT_EQ(vault.store.load_config("Shop", "dev", "bob", "b-pw", bob).value().data,
            doc(R"({"a":1})"));
  // Bob's update goes to the same shared file and into his own manifest file only.
  const std::string alices_file = testing::read_file(vault.vault_path("manifest_alice.enc"));
  ASSERT_TRUE(vault.store.update_config("shop", "DEV", doc(R"({"a":2})"), bob, "b-pw").has_value());
  EXPECT_EQ(testing::read_file(vault.vault_path("manifest_alice.enc")), alices_file);
  EXPECT_EQ(vault.store.load_config("Shop", "dev", "alice", "a-pw", vault.manifest).value().data,
            doc(R"({"a":2})"));
}

// Bob's calls use a copy of alice's manifest taken after he was added. Her store writes only her
// own copy, so bob finds nothing until his update writes his, and then each reads a different
// document.
TEST(StoringTwoUsers, LegacyModeKeepsOneCopyPerUser) {
  TempVault vault("alice", "a-pw");
  vault.make_legacy("alice", "a-pw");
  ASSERT_TRUE(
      vault.store.add_user(vault.manifest, "bob", Role::Editor, "b-pw", "a-pw").has_value());
  VaultManifest bob = vault.manifest;

  const DerivationCounter derivations;
  ASSERT_TRUE(
      vault.store.store_config("Shop", "dev", doc(R"({"who":"alice"})"), vault.manifest, "a-pw")
          .has_value());
  // The counter starts after add_user, so these two derivations are the store's alone.
  EXPECT_EQ(derivations.count(), 2u);  // the copy and the manifest
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"shop", "shop/dev", "shop/dev/config_alice.enc"}));
  EXPECT_EQ(vault.store.load_config("Shop", "dev", "bob", "b-pw", bob).error().display_text(),
            "Config not found: Shop/dev");

  ASSERT_TRUE(
      vault.store.update_config("Shop", "dev", doc(R"({"who":"bob"})"), bob, "b-pw").has_value());
  EXPECT_EQ(vault.store.load_config("Shop", "dev", "bob", "b-pw", bob).value().data,
            doc(R"({"who":"bob"})"));
  EXPECT_EQ(vault.store.load_config("Shop", "dev", "alice", "a-pw", vault.manifest).value().data,
            doc(R"({"who":"alice"})"));
}

// 126 levels are accepted and 127 are refused. The second document counts its enclosing object as
// a level. The refusal comes from update_config and happens before configs/q is created.
TEST(StoringDepth, A126LevelDocumentIsStoredAndOneOf127IsRefusedBeforeAnyFolder) {
  TempVault vault;
  const std::string ok = std::string(126, '[') + std::string(126, ']');
  ASSERT_TRUE(
      vault.store.store_config("p", "ok", doc(ok), vault.manifest, "admin-pass").has_value());
  EXPECT_EQ(vault.store.load_config("p", "ok", "admin", "", vault.manifest).value().data, doc(ok));

  const std::string deep = "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}";
  auto refused = vault.store.update_config("q", "deep", doc(deep), vault.manifest, "admin-pass");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display_text(), "Serialization error: recursion limit exceeded");
  EXPECT_FALSE(testing::exists(vault.vault_path("configs/q")));
}

// A change of several files derives every key it needs (its manifest's above all) before the
// first file changes, so that a process cut off on the way leaves it half-done only for as long as
// the file operations take, never for a key derivation.
TEST(MultiFileChanges, EveryKeyIsDerivedBeforeTheFirstFileChanges) {
  struct Case {
    const char* name;
    bool legacy;
    std::function<Result<void>(TempVault&)> change;
  };
  // Drops the value from a successful result so that add_user, which returns one, fits the
  // Result<void> table.
  const auto done = [](auto result) -> Result<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const Case cases[] = {
      {"rename_project", false,
       [](TempVault& v) { return v.store.rename_project(v.manifest, "Alpha", "Gamma", "pw"); }},
      {"delete_environment", false,
       [](TempVault& v) { return v.store.delete_environment(v.manifest, "Alpha", "dev", "pw"); }},
      {"remove_user", false,
       [](TempVault& v) { return v.store.remove_user(v.manifest, "bob", "pw"); }},
      {"add_user", false,
       [&](TempVault& v) {
         return done(v.store.add_user(v.manifest, "carol", Role::Viewer, "c-pw", "pw"));
       }},
      {"add_user with document copies", true,
       [&](TempVault& v) {
         return done(v.store.add_user(v.manifest, "carol", Role::Editor, "c-pw", "pw"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempVault vault("admin", "pw");
    // In legacy mode adding carol also copies Alpha's documents for her, which needs more keys
    // than the manifests.
    if (c.legacy) vault.make_legacy("admin", "pw");
    ASSERT_OK(vault.store.add_user(vault.manifest, "bob", Role::Viewer, "b-pw", "pw"));
    for (const char* environment : {"dev", "prod"}) {
      ASSERT_OK(
          vault.store.store_config("Alpha", environment, doc(R"({"a":1})"), vault.manifest, "pw"));
    }
    std::optional<std::uint64_t> at_first_change;
    {
      // Records the derivation count at the first operation that changes the disk. Returning
      // nullopt injects no fault.
      const ScopedFaultHook watch([&](FsOp op, std::string_view) -> std::optional<int> {
        const bool changes = op == FsOp::CreateDirs || op == FsOp::OpenTemp ||
                             op == FsOp::RemoveFile || op == FsOp::RemoveTree ||
                             op == FsOp::RemoveDir || op == FsOp::RenameDir;
        if (changes && !at_first_change) at_first_change = key_derivation_count();
        return std::nullopt;
      });
      ASSERT_OK(c.change(vault));
    }
    ASSERT_TRUE(at_first_change.has_value());
    // An unchanged count means that no key was derived after the first file changed.
    EXPECT_EQ(key_derivation_count(), *at_first_change);
  }
}

}  // namespace
}  // namespace tarnwick
