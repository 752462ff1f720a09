/*
 * Tests project and environment administration in the vault store: finding projects and
 * environments by name, renaming a project, and deleting an environment. The Projects fixture
 * seeds an in-memory manifest with three projects and an Editor member. Each test calls the store
 * against a temporary vault, then compares the in-memory manifest, the saved manifest and a
 * snapshot of the folder tree. Table-driven tests reset the manifest from a copy before each case.
 * FailOn makes one chosen file operation fail while it is in scope, which shows what the steps
 * before that failure had already changed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "json/reader.h"
#include "vault/files.h"
#include "vault/support/temp_vault.h"
#include "vault/text.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

using testing::FailOn;
using testing::TempVault;

// Calls value() on the parse result, so every text passed here must be valid JSON.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// Each environment gets a property count of 0 and default timestamps. The names are taken by value
// so that each one can be moved into its entry.
ProjectMeta project(std::string name, std::vector<std::string> environments) {
  ProjectMeta meta;
  meta.name = std::move(name);
  for (auto& environment : environments)
    meta.environments.push_back({std::move(environment), 0, {}, {}});
  return meta;
}

// A project with no environments still yields "name/", so an emptied but still listed project
// shows up when lists are compared.
std::vector<std::string> names(const VaultManifest& manifest) {
  std::vector<std::string> out;
  for (const auto& p : manifest.projects) {
    for (const auto& e : p.environments) out.push_back(p.name + "/" + e.name);
    if (p.environments.empty()) out.push_back(p.name + "/");
  }
  return out;
}

// An ASCII case-insensitive match wins first, so "BILLING" finds index 0 and not index 2. Without
// one, names are compared by their full lower-case folder form, so "ärger" finds "Ärger". Blanks
// are not trimmed for the look-up, so "Billing " finds nothing.
TEST(ProjectLookups, AsciiCaseFirstThenTheFolderTheNameWouldShare) {
  const std::vector<ProjectMeta> projects = {project("Billing", {}), project("Ärger", {}),
                                             project("billing", {}), project("\u212Aiosk", {})};
  EXPECT_EQ(find_project_index(projects, "BILLING"), 0u);
  EXPECT_EQ(find_project_index(projects, "ärger"), 1u);  // no A-Z match: the folder ärger
  EXPECT_EQ(find_project_index(projects, "kiosk"), 3u);  // the Kelvin sign lower-cases to k
  EXPECT_EQ(find_project_index(projects, "Billing "), std::nullopt);
  // The third argument is the index to skip: "BILLING" with index 0 skipped is still taken,
  // because index 2 matches. "Ärger" with index 1 skipped is free, because no other entry maps to
  // that folder.
  EXPECT_TRUE(project_name_taken(projects, "BILLING", 0));  // index 2 bears it too
  EXPECT_TRUE(project_name_taken(projects, "ÄRGER", 0));
  EXPECT_TRUE(project_name_taken(projects, "äRGER", 0));
  EXPECT_TRUE(project_name_taken(projects, "ärger", 2));
  EXPECT_FALSE(project_name_taken(projects, "Ärger", 1));
  EXPECT_FALSE(project_name_taken(projects, "KIOSK", 3));
  // The empty part after the slash is where an environment name would go.
  EXPECT_EQ(project_not_found_error("Nope").display_text(), "Config not found: Nope/");

  // Removing "uAt" drops both ASCII-case matches, "UAT" and "uat". It keeps "Üat", which differs
  // outside A-Z, and "uat ", whose trailing blank makes it a different name.
  auto environments = project("p", {"UAT", "dev", "uat", "Üat", "uat "}).environments;
  remove_environment_meta(environments, "uAt");
  ASSERT_EQ(environments.size(), 3u);
  EXPECT_EQ(environments[0].name, "dev");
  EXPECT_EQ(environments[1].name, "Üat");
  EXPECT_EQ(environments[2].name, "uat ");
  // No entry matches "üAT" in ASCII case, so the match comes from the folder form shared with
  // "Üat".
  EXPECT_EQ(find_environment_index(environments, "üAT"), 1u);
  remove_environment_meta(environments, "ÜAT");  // every entry of the folder üat
  EXPECT_EQ(environments.size(), 2u);
}

// Admin "admin" has passphrase "pw" and "ed" is an Editor with "ed-pw". SetUp creates no folders,
// so tests that need them create them.
class Projects : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.manifest.projects = {project("MyApp", {"dev"}), project("Ärger", {"dev"}),
                               project("billing", {"prod"})};
    testing::add_member(vault.manifest, "ed", Role::Editor, "ed-pw");
  }
  TempVault vault{"admin", "pw"};
};

// The first failing case in each group shows which check runs first. The passphrase is checked,
// then the role, then the trimmed new name for emptiness (blanks include U+3000), then the new
// name's characters. Only then is the old name checked for emptiness and characters, then looked
// up untrimmed, then the new name is checked against other projects by ASCII case and by folder. "
// . " trims to ".", which is refused like "..".
TEST_F(Projects, RenameChecksItsRulesInOrder) {
  struct Case {
    const char* name;
    const char* old_name;
    const char* new_name;
    const char* passphrase;
    const char* result;  // the error text, or the stored name after success
  };
  const Case cases[] = {
      {"case of the same project", "MyApp", "myapp", "pw", "myapp"},
      {"non-ASCII case", "Ärger", "ärger", "pw", "ärger"},
      {"blanks around the new name", "myAPP", "  Shop 2\t", "pw", "Shop 2"},
      {"unknown passphrase", "MyApp", "", "nope", "Invalid passphrase"},
      {"not an admin", "MyApp", "x", "ed-pw", "Access denied: Only Admin can rename projects"},
      {"empty new name", "MyApp", "", "pw", "Invalid JSON: Project name cannot be empty"},
      {"blank new name before a bad old one", "a/b", " \u3000", "pw",
       "Invalid JSON: Project name cannot be empty"},
      {"solidus", "MyApp", "a/b", "pw", "Access denied: Project name contains invalid characters"},
      {"reverse solidus", "MyApp", "a\\b", "pw",
       "Access denied: Project name contains invalid characters"},
      {"colon", "MyApp", "c:app", "pw", "Access denied: Project name contains invalid characters"},
      {"two full stops inside", "MyApp", "app..old", "pw",
       "Access denied: Project name contains invalid characters"},
      {"one full stop", "MyApp", " . ", "pw",
       "Access denied: Project name contains invalid characters"},
      {"empty old name", "", "x", "pw", "Invalid JSON: Project name cannot be empty"},
      {"bad old name", "..", "x", "pw", "Access denied: Project name contains invalid characters"},
      {"old name not trimmed for the look-up", " MyApp", "x", "pw", "Config not found:  MyApp/"},
      {"unknown project", "Nope", "x", "pw", "Config not found: Nope/"},
      {"name taken by another project", "MyApp", " BILLING ", "pw",
       "User already exists: A project named 'BILLING' already exists"},
      {"name of another project's folder", "MyApp", "äRGER", "pw",
       "User already exists: A project named 'äRGER' already exists"},
  };
  // Folders for the projects whose folders keep their name when only the letter case changes.
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/myapp/dev")).has_value());
  // Only the manifest is reset between cases, not the disk. The first case keeps the folder myapp,
  // and the third case then moves it to "shop 2".
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/ärger/dev")).has_value());
  const VaultManifest start = vault.manifest;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same manifest, so a success in one case does not change the old
    // names that later cases look up.
    vault.manifest = start;
    auto renamed = vault.store.rename_project(vault.manifest, c.old_name, c.new_name, c.passphrase);
    if (renamed) {
      // The index comes from the unchanged start manifest, so this checks that the renamed entry
      // keeps its position.
      const auto index = find_project_index(start.projects, c.old_name).value();
      EXPECT_EQ(vault.manifest.projects[index].name, c.result);
      // The folder name is the full lower-case form of the trimmed new name, e.g. "Shop 2" gives
      // configs/shop 2/dev.
      EXPECT_TRUE(testing::is_dir(vault.vault_path("configs/" + to_lower_full(c.result) + "/dev")));
      EXPECT_EQ(vault.manifest.projects[index].environments, start.projects[index].environments);
      EXPECT_EQ(vault.manifest.projects[index].created_at, start.projects[index].created_at);
      // Reloading from disk shows that the renamed manifest was saved as well as changed in
      // memory.
      EXPECT_EQ(vault.store.load_manifest("admin", "pw").value(), vault.manifest);
    } else {
      EXPECT_EQ(renamed.error().display_text(), c.result);
      EXPECT_EQ(vault.manifest, start);
    }
  }
}

// Clearing the projects lets store_config create MyApp together with its folder and file. The
// rename then finds it through the ASCII-case match for "myapp".
TEST_F(Projects, RenameMovesTheProjectFolderWithEverythingInIt) {
  vault.manifest.projects.clear();
  ASSERT_TRUE(vault.store.store_config("MyApp", "dev", doc(R"({"a":1})"), vault.manifest, "pw")
                  .has_value());
  ASSERT_TRUE(vault.store.rename_project(vault.manifest, "myapp", "Renamed", "pw").has_value());
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"renamed", "renamed/dev", "renamed/dev/config.enc"}));
  EXPECT_EQ(vault.store.load_config("Renamed", "dev", "admin", "pw", vault.manifest).value().data,
            doc(R"({"a":1})"));
}

// A folder whose name matches the new project name is already on disk. The rename is refused only
// when the project being renamed has a folder of its own.
TEST_F(Projects, RenameNeverMovesOntoAFolderThatExists) {
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/leftover/x")).has_value());
  {
    SCOPED_TRACE("the project has no folder: only the stored name changes");
    // The fixture creates no folder for MyApp, so "leftover" is neither touched nor counted as a
    // clash.
    ASSERT_TRUE(vault.store.rename_project(vault.manifest, "MyApp", "Leftover", "pw").has_value());
    EXPECT_EQ(vault.manifest.projects[0].name, "Leftover");
  }
  {
    SCOPED_TRACE("the project has a folder: refused, nothing changes");
    ASSERT_TRUE(create_dirs(vault.vault_path("configs/billing/prod")).has_value());
    ASSERT_TRUE(create_dirs(vault.vault_path("configs/taken")).has_value());
    // The whole vault tree and the manifest are captured so that the refusal can be shown to
    // change neither.
    const auto disk = testing::snapshot(vault.root);
    const VaultManifest memory = vault.manifest;
    auto refused = vault.store.rename_project(vault.manifest, "billing", "Taken", "pw");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display_text(),
              "Access denied: Target project directory already exists on disk");
    EXPECT_EQ(testing::snapshot(vault.root), disk);
    EXPECT_EQ(vault.manifest, memory);
  }
}

// The two blocks show which changes come before which. A failed folder rename leaves memory and
// disk as they were. A failed manifest save comes after the folder has moved and the memory has
// changed, while the saved file keeps its old bytes.
TEST_F(Projects, RenameFailuresLeaveWhatTheStepReached) {
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/myapp/dev")).has_value());
  const VaultManifest start = vault.manifest;
  // The saved bytes are read here so the second block can show that a failed save leaves the file
  // unchanged.
  const std::string manifest_file = testing::read_file(vault.vault_path("manifest_admin.enc"));
  {
    SCOPED_TRACE("the folder cannot be renamed");
    // While fail is in scope, the folder rename on the myapp path fails with EBUSY.
    const FailOn fail(FsOp::RenameDir, "myapp", EBUSY);
    auto renamed = vault.store.rename_project(vault.manifest, "MyApp", "New", "pw");
    ASSERT_FALSE(renamed.has_value());
    // The text carries the system message together with the error number, here 16.
    EXPECT_EQ(renamed.error().display_text(), "IO error: Device or resource busy (os error 16)");
    EXPECT_EQ(vault.manifest, start);
    EXPECT_TRUE(testing::is_dir(vault.vault_path("configs/myapp/dev")));
  }
  {
    SCOPED_TRACE("the manifest cannot be saved");
    // The first block changed nothing, so this rename starts again from the same manifest and
    // folder.
    const FailOn fail(FsOp::OpenTemp, "manifest_", EROFS);
    auto renamed = vault.store.rename_project(vault.manifest, "MyApp", "New", "pw");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().kind(), VaultError::Kind::Io);
    EXPECT_EQ(vault.manifest.projects[0].name, "New");
    EXPECT_TRUE(testing::is_dir(vault.vault_path("configs/new/dev")));
    EXPECT_EQ(testing::read_file(vault.vault_path("manifest_admin.enc")), manifest_file);
  }
}

// The cases show the order of checks: passphrase, role, trimmed project name empty, project
// characters, environment empty, environment characters, project look-up, environment look-up.
// "bad project" with an empty environment shows that the project's characters are checked before
// the environment's emptiness. The not-found texts repeat the names as the caller gave them.
TEST_F(Projects, DeleteEnvironmentChecksItsRulesInOrder) {
  vault.manifest.projects = {project("Billing", {"prod", "UAT", "dev", "uat"})};
  struct Case {
    const char* name;
    const char* project;
    const char* environment;
    const char* passphrase;
    const char* error;
  };
  const Case cases[] = {
      {"unknown passphrase", "..", "..", "x", "Invalid passphrase"},
      {"not an admin", "..", "..", "ed-pw", "Access denied: Only Admin can delete environments"},
      {"empty project", " ", "dev", "pw", "Invalid JSON: Project name cannot be empty"},
      {"bad project", "a:b", "", "pw", "Access denied: Project name contains invalid characters"},
      {"empty environment", "Billing", "", "pw", "Invalid JSON: Environment name cannot be empty"},
      {"bad environment", "Billing", "..", "pw",
       "Access denied: Environment name contains invalid characters"},
      {"unknown project", "Nope", "dev", "pw", "Config not found: Nope/"},
      {"unknown environment", "billing", "qa", "pw", "Config not found: billing/qa"},
  };
  const VaultManifest start = vault.manifest;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deleted =
        vault.store.delete_environment(vault.manifest, c.project, c.environment, c.passphrase);
    // Every case is a failure, so the manifest is never reset, and the next line checks that it
    // stays equal to start.
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().display_text(), c.error);
    EXPECT_EQ(vault.manifest, start);
  }
}

// Deleting "Uat" removes both entries that match it in ASCII case ("UAT" and "uat") and the
// billing/uat folder with its file. "Ünit" and "ÜNIT" stay because they differ from "Uat". Project
// "x" is untouched.
TEST_F(Projects, DeleteEnvironmentRemovesItsFolderAndEveryEntryOfThatFolder) {
  vault.manifest.projects = {project("Billing", {"prod", "UAT", "dev", "uat", "Ünit", "ÜNIT"}),
                             project("x", {"dev"})};
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/billing/uat")).has_value());
  testing::write_file(vault.vault_path("configs/billing/uat/config.enc"), "x");
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/billing/prod")).has_value());
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "billing", "Uat", "pw").has_value());
  EXPECT_EQ(names(vault.manifest),
            (std::vector<std::string>{"Billing/prod", "Billing/dev", "Billing/Ünit", "Billing/ÜNIT",
                                      "x/dev"}));
  // The billing folder stays because it still holds prod.
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"billing", "billing/prod"}));
  EXPECT_EQ(vault.store.load_manifest("admin", "pw").value(), vault.manifest);
  // An environment without a folder loses its metadata all the same.
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "Billing", "DEV", "pw").has_value());
  EXPECT_EQ(names(vault.manifest),
            (std::vector<std::string>{"Billing/prod", "Billing/Ünit", "Billing/ÜNIT", "x/dev"}));
  // Two entries an older program let share the folder ünit go with it.
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "Billing", "ÜNIT", "pw").has_value());
  EXPECT_EQ(names(vault.manifest), (std::vector<std::string>{"Billing/prod", "x/dev"}));
}

// Removing a project's last environment also removes the project entry. Its folder is removed only
// if nothing is left in it. C has no folder, yet its entry still goes.
TEST_F(Projects, DeletingTheLastEnvironmentRemovesTheProject) {
  vault.manifest.projects = {project("A", {"dev"}), project("B", {"dev"}), project("C", {"dev"})};
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/a/dev")).has_value());
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/b/dev")).has_value());
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/b/unlisted")).has_value());
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "a", "dev", "pw").has_value());
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "B", "dev", "pw").has_value());
  EXPECT_EQ(names(vault.manifest), (std::vector<std::string>{"C/dev"}));
  // The emptied folder of A is gone; B's still holds a folder no metadata names, and stays.
  EXPECT_EQ(testing::paths_of(testing::snapshot(vault.vault_path("configs"))),
            (std::vector<std::string>{"b", "b/unlisted"}));
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "C", "dev", "pw").has_value());
  EXPECT_TRUE(vault.manifest.projects.empty());
}

// The three blocks run in order on one state: the first leaves everything as it was, the second
// removes dev, and the third removes uat, the last environment.
TEST_F(Projects, DeleteFailuresLeaveWhatTheStepReached) {
  vault.manifest.projects = {project("P", {"dev", "uat"})};
  // Saving first makes the file match start, so the byte comparison in the second block means
  // something.
  ASSERT_TRUE(vault.store.save_manifest(vault.manifest, "pw").has_value());
  ASSERT_TRUE(create_dirs(vault.vault_path("configs/p/dev")).has_value());
  const VaultManifest start = vault.manifest;
  const std::string manifest_file = testing::read_file(vault.vault_path("manifest_admin.enc"));
  {
    SCOPED_TRACE("the folder cannot be deleted");
    // The tree removal of the p/dev folder fails with EACCES, so neither the folder nor the
    // manifest changes.
    const FailOn fail(FsOp::RemoveTree, "p/dev", EACCES);
    auto deleted = vault.store.delete_environment(vault.manifest, "P", "dev", "pw");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().display_text(), "IO error: Permission denied (os error 13)");
    EXPECT_EQ(vault.manifest, start);
    EXPECT_TRUE(testing::is_dir(vault.vault_path("configs/p/dev")));
  }
  {
    SCOPED_TRACE("the manifest cannot be saved");
    // The folder removal and the memory change have already happened when the manifest write
    // fails, so memory and disk no longer match the saved file.
    const FailOn fail(FsOp::WriteTemp, "manifest_", ENOSPC);
    auto deleted = vault.store.delete_environment(vault.manifest, "P", "dev", "pw");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().kind(), VaultError::Kind::Io);
    EXPECT_EQ(names(vault.manifest), (std::vector<std::string>{"P/uat"}));
    EXPECT_FALSE(testing::exists(vault.vault_path("configs/p/dev")));
    EXPECT_EQ(testing::read_file(vault.vault_path("manifest_admin.enc")), manifest_file);
  }
  {
    SCOPED_TRACE("an emptied project folder that cannot be deleted is no error");
    // After the second block, configs/p is empty and uat has no folder. The project entry is
    // removed even though the empty folder cannot be deleted.
    const FailOn fail(FsOp::RemoveDir, "configs/p", EACCES);
    ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "P", "uat", "pw").has_value());
    EXPECT_TRUE(vault.manifest.projects.empty());
    EXPECT_TRUE(testing::is_dir(vault.vault_path("configs/p")));
  }
}

}  // namespace
}  // namespace tarnwick
