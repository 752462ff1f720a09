// The vault store on folders that other people, programs and file systems have had their hands on:
// planted links, special files, folders that refuse fsync, very long names, leftovers of writes
// that never finished, and power cuts in the middle of every kind of change.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "json/reader.h"
#include "support/search_oracle.h"
#include "support/temp_vault.h"
#include "vault/crypto.h"
#include "vault/files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TempVault;

// Unwraps the parse result directly, so every literal passed here must be valid JSON.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// The project folder configs/p is replaced by a directory link to a folder outside the vault that
// holds prod/important.txt. A delete that followed the link would remove that file.
TEST(VaultOnHostileFolders, DeletingAnEnvironmentNeverDeletesWhatALinkedProjectPointsAt) {
  TempVault vault;
  ASSERT_TRUE(
      vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
  const std::string outside = vault.dir / "outside";
  fs::create_directories(outside + "/prod");
  testing::write_file(outside + "/prod/important.txt", "keep me");
  const std::string project = vault.vault_path("configs/p");
  fs::remove_all(project);
  fs::create_directory_symlink(outside, project);

  // The delete must fail with ELOOP (os error 40) naming the link path. The outside file must
  // survive, and the manifest must still list the project, so the refusal comes before any
  // manifest change.
  auto r = vault.store.delete_environment(vault.manifest, "P", "prod", "admin-pass");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display_text(),
            "IO error: symbolic link not followed: " + project + " (os error 40)");
  EXPECT_EQ(testing::read_file(outside + "/prod/important.txt"), "keep me");
  ASSERT_EQ(vault.manifest.projects.size(), 1u) << "the manifest is left as it was";
}

// Each case runs on a fresh vault where one path has been swapped for a link to a copy of its
// content outside the vault. Reads and writes must fail with an Io error that mentions the link.
// Deletes must succeed by removing the link. In both cases a snapshot of the outside copy must
// stay unchanged.
TEST(VaultOnHostileFolders, PlantedLinksAreRefusedOrRemovedNeverFollowed) {
  struct Case {
    const char* name;
    const char* link;  // below .vault; points at a copy of what was there, outside the vault
    // Reduces each operation's result to success or its error, so every case is checked the same
    // way.
    std::function<Result<void>(TempVault&)> run;
    bool succeeds;  // a delete removes the link itself
  };
  const Case cases[] = {
      {"store through a linked configs folder", "configs",
       [](TempVault& v) -> Result<void> {
         auto r = v.store.store_config("P", "prod", doc(R"({"b":2})"), v.manifest, "admin-pass");
         if (!r) return std::unexpected(r.error());
         return {};
       },
       false},
      {"load a linked manifest", "manifest_admin.enc",
       [](TempVault& v) -> Result<void> {
         auto r = v.store.load_manifest("admin", "admin-pass");
         if (!r) return std::unexpected(r.error());
         return {};
       },
       false},
      {"load a linked document", "configs/p/prod/config.enc",
       [](TempVault& v) -> Result<void> {
         auto r = v.store.load_config("P", "prod", "admin", "admin-pass", v.manifest);
         if (!r) return std::unexpected(r.error());
         return {};
       },
       false},
      {"save over a linked manifest", "manifest_admin.enc",
       [](TempVault& v) { return v.store.save_manifest(v.manifest, "admin-pass"); }, false},
      {"rename a project inside a linked configs folder", "configs",
       [](TempVault& v) { return v.store.rename_project(v.manifest, "P", "Q", "admin-pass"); },
       false},
      {"delete a linked environment folder", "configs/p/prod",
       [](TempVault& v) {
         return v.store.delete_environment(v.manifest, "P", "prod", "admin-pass");
       },
       true},
      {"remove a user whose manifest is a link", "manifest_bob.enc",
       [](TempVault& v) { return v.store.remove_user(v.manifest, "bob", "admin-pass"); }, true},
  };
  // Each case gets its own TempVault, so a link planted in one case cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempVault vault;
    // The project, the shared document and bob's manifest must all exist before one of them is
    // turned into a link.
    ASSERT_TRUE(
        vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
    ASSERT_TRUE(
        vault.store.add_user(vault.manifest, "bob", Role::Developer, "bob-pass", "admin-pass"));
    const std::string planted = vault.vault_path(c.link);
    const std::string outside = vault.dir / "outside";
    // The content is copied before it is removed, so a followed link would find a valid file and
    // go on working. Only the link check can make a refusing case fail.
    fs::copy(planted, outside, fs::copy_options::recursive);
    fs::remove_all(planted);
    // Directory links and file links need different calls, and the kind is taken from the copy
    // just made.
    if (fs::is_directory(outside)) {
      fs::create_directory_symlink(outside, planted);
    } else {
      fs::create_symlink(outside, planted);
    }
    // Taken after the link is in place and before the operation, so any write through the link
    // shows up as a difference.
    const auto before = testing::snapshot(outside);

    auto r = c.run(vault);
    // Prints the error text, when there is one, to show why a case that should succeed failed.
    EXPECT_EQ(r.has_value(), c.succeeds) << (r ? "" : r.error().display_text());
    if (!r) {
      EXPECT_EQ(r.error().kind(), VaultError::Kind::Io);
      EXPECT_NE(r.error().display_text().find("symbolic link not followed: "), std::string::npos)
          << r.error().display_text();
    } else {
      // symlink_status looks at the link and not at its target, so this is false only once the
      // link entry itself is gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the link itself is gone";
    }
    EXPECT_EQ(testing::snapshot(outside), before) << "nothing outside the vault changed";
  }
}

// The manifest and the shared document are each replaced in turn by a FIFO and then by a socket.
// Loading must fail with EINVAL ("not a regular file") instead of trying to read from the special
// file.
TEST(VaultOnHostileFolders, AFifoOrSocketInPlaceOfAFileFailsAtOnce) {
  TempVault vault;
  ASSERT_TRUE(
      vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
  for (const bool socket : {false, true}) {
    for (const char* file : {"manifest_admin.enc", "configs/p/prod/config.enc"}) {
      SCOPED_TRACE(std::string(socket ? "socket" : "FIFO") + " as " + file);
      const std::string path = vault.vault_path(file);
      // The original bytes are kept so the file can be put back after each round, leaving the next
      // round's other file loadable.
      const std::string kept = testing::read_file(path);
      ::unlink(path.c_str());
      const std::string spare = vault.dir / "spare";
      // The two paths swap places between rounds, so the special file at path is of the kind this
      // round tests, and the other kind lands at spare. The returned descriptor is closed after
      // the checks.
      const int sock = testing::make_fifo_and_socket(socket ? spare : path, socket ? path : spare);
      // A failed assertion inside the helper does not stop this test, so the test checks for
      // recorded failures here.
      ASSERT_FALSE(::testing::Test::HasFailure());
      auto manifest = vault.store.load_manifest("admin", "admin-pass");
      auto entry = vault.store.load_config("P", "prod", "admin", "admin-pass", vault.manifest);
      // Only the load whose file was replaced is inspected. The choice follows the file name's
      // prefix, so error() is never taken from the other result.
      const auto& failed =
          std::string_view(file).starts_with("manifest") ? manifest.error() : entry.error();
      EXPECT_EQ(failed.display_text(), "IO error: not a regular file: " + path + " (os error 22)");
      ::close(sock);
      ::unlink(path.c_str());
      ::unlink(spare.c_str());
      // Undoes the unlink so the next round starts from a vault whose files all load.
      testing::write_file(path, kept);
    }
  }
}

// Run as root, a folder of mode 000 denies nothing, so the reading runs in a child that has given
// up root (as any user it is denied).
TEST(VaultOnHostileFolders, AFolderThatCannotBeOpenedIsAPermissionFailureNotAMissingConfig) {
  // Two environments are stored: prod holds key "a" and dev holds "ab". A search for "a" can then
  // hit both if both are readable.
  TempVault vault;
  ASSERT_TRUE(
      vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
  ASSERT_TRUE(
      vault.store.store_config("P", "dev", doc(R"({"ab":2})"), vault.manifest, "admin-pass"));
  // Every ancestor, from the temp folder down to configs/p, is opened to 0755 so an unprivileged
  // child can reach prod. Only prod itself is then locked with mode 0.
  for (const std::string& folder : {vault.dir.path(), vault.root, vault.vault_path(""),
                                    vault.vault_path("configs"), vault.vault_path("configs/p")}) {
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
  const std::string prod = vault.vault_path("configs/p/prod");
  ASSERT_EQ(::chmod(prod.c_str(), 0), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The fork keeps the privilege drop out of the test process. The child reports through the pipe
  // and leaves with _exit, so it runs no test teardown of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    // The child gives up root only when it has it. A failed drop exits with code 2, which the
    // parent's exit-status assertion catches.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    auto entry = vault.store.load_config("P", "prod", "admin", "admin-pass", vault.manifest);
    std::vector<SearchHit> hits =
        testing::search_configs(vault.store, "a", "admin", "admin-pass", vault.manifest).value();
    std::string text = entry ? "read" : entry.error().display_text();
    // Packs the outcome into one string: the load's result on the first line, then the hit count
    // and the first hit's environment.
    text += "\n" + std::to_string(hits.size()) + (hits.empty() ? "" : " " + hits[0].environment);
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string answer;
  char buffer[256];
  // Reads until end of file, which arrives once the child exits. The parent has already closed its
  // own write end; without that, the read would never see end of file.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(prod.c_str(), 0755);
  // Exit code 0 only if the child ran to the end; code 2 means it could not give up root.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The expected text is the EACCES load error, then exactly one hit, in dev.
  EXPECT_EQ(answer, "IO error: Permission denied (os error 13)\n1 dev")
      << "the search passes the folder over and answers the rest";
}

// The rename target configs/q is made a link, first to a real folder outside the vault and then to
// a path that does not exist. Both renames must fail with ELOOP naming the link, leaving the
// project name, the old folder and the outside file untouched.
TEST(VaultOnHostileFolders, RenamingAProjectOntoALinkNamesTheLink) {
  TempVault vault;
  ASSERT_TRUE(
      vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
  const std::string outside = vault.dir / "outside";
  fs::create_directories(outside);
  testing::write_file(outside + "/keep.txt", "keep me");
  for (const bool to_folder : {true, false}) {
    SCOPED_TRACE(to_folder ? "link to a folder" : "dangling link");
    const std::string link = vault.vault_path("configs/q");
    // Removes the previous round's link itself, not its target. On the first round there is
    // nothing to remove and the call does nothing.
    fs::remove(link);
    if (to_folder) {
      fs::create_directory_symlink(outside, link);
    } else {
      fs::create_symlink(vault.dir / "nowhere", link);
    }
    const VaultManifest before = vault.manifest;
    auto r = vault.store.rename_project(vault.manifest, "P", "Q", "admin-pass");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display_text(),
              "IO error: symbolic link not followed: " + link + " (os error 40)");
    // The manifest is passed by reference and must not take the new name when the disk step fails.
    EXPECT_EQ(vault.manifest.projects[0].name, "P");
    EXPECT_TRUE(fs::is_directory(vault.vault_path("configs/p/prod")));
    EXPECT_EQ(testing::read_file(outside + "/keep.txt"), "keep me");
  }
}

// A fault hook makes every directory sync fail, first with EINVAL and then with ENOTSUP. A store,
// an add_user and a delete must all still succeed. The closing part shows that EIO from the same
// operation is not tolerated.
TEST(VaultOnHostileFolders, AShareWhoseFoldersRefuseFsyncStillHoldsAVault) {
  for (int refusal : {EINVAL, ENOTSUP}) {
    SCOPED_TRACE(std::strerror(refusal));
    // The hook returns the errno to inject for SyncDir and nullopt to let every other operation
    // run normally. It stays installed for the lifetime of hook.
    ScopedFaultHook hook([refusal](FsOp op, std::string_view) -> std::optional<int> {
      return op == FsOp::SyncDir ? std::optional<int>(refusal) : std::nullopt;
    });
    TempVault vault;
    ASSERT_TRUE(
        vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
    ASSERT_TRUE(vault.store.add_user(vault.manifest, "bob", Role::Developer, "bob", "admin-pass"));
    ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "P", "prod", "admin-pass"));
    // Bob's manifest must still open after the deletion, which shows the writes whose folder sync
    // was refused did land.
    EXPECT_TRUE(vault.store.load_manifest("bob", "bob"));
  }
  testing::TempDir dir;
  VaultStore store(dir / "v");
  testing::FailOn failing(FsOp::SyncDir, "", EIO);
  auto r = store.create_vault("admin", "pw");
  ASSERT_FALSE(r.has_value()) << "a real sync failure still fails";
  // The failure surfaces with its errno, 5.
  EXPECT_EQ(r.error().display_text(), "IO error: Input/output error (os error 5)");
}

TEST(VaultOnHostileFolders, UserNamesUpTo255BytesOfFileNameWork) {
  // "manifest_" + name + ".enc": 242 characters make a file name of 255 bytes.
  for (std::size_t length : {240u, 242u}) {
    // A length of 240 gives a 253-byte file name and 242 gives exactly 255. Creating the vault
    // writes the admin's file and add_user writes the member's, and loading two users back shows
    // both were written and read.
    SCOPED_TRACE(length);
    const std::string admin(length, 'a');
    const std::string member(length, 'b');
    testing::TempDir dir;
    VaultStore store(dir / "v");
    auto manifest = store.create_vault(admin, "admin-pass");
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_TRUE(store.add_user(*manifest, member, Role::Developer, "member-pass", "admin-pass"));
    auto loaded = store.load_manifest(member, "member-pass");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->users.size(), 2u);
  }
}

// A write of `target` (below .vault) that stops dead after its rename, as a killed program leaves
// it: the backup of the previous content stays behind.
void interrupted_write(const TempVault& vault, const std::string& target) {
  // The write runs in a child so that only the child dies. The hook ends the child with _exit at
  // its first directory sync, so nothing after that point in write_file_atomic runs.
  const pid_t child = ::fork();
  if (child == 0) {
    set_fault_hook([](FsOp op, std::string_view) -> std::optional<int> {
      if (op == FsOp::SyncDir) ::_exit(0);
      return std::nullopt;
    });
    (void)write_file_atomic(vault.vault_path(target), "interrupted", vault.vault_path(""));
    ::_exit(1);
  }
  // The child is reaped only so it does not linger as a zombie. Callers judge the outcome by the
  // leftovers on disk.
  int status = 0;
  ::waitpid(child, &status, 0);
}

// Walks every depth below root, so backups inside configs/<project>/<env> folders are counted as
// well as those beside the manifests.
std::vector<std::string> leftovers(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (is_leftover_name(e.path().filename().string())) out.push_back(e.path().string());
  }
  return out;
}

// In a legacy vault with per-user document copies, interrupted writes leave one backup of bob's
// manifest and one of bob's document copy, and removing bob must take both away. A later
// interrupted write to the admin's copy must then disappear with the environment's deletion.
TEST(VaultOnHostileFolders, DeletingAUserOrEnvironmentTakesTheLeftoversOfItsWritesAlong) {
  TempVault vault;
  vault.make_legacy();
  ASSERT_TRUE(
      vault.store.store_config("P", "prod", doc(R"({"a":1})"), vault.manifest, "admin-pass"));
  ASSERT_TRUE(vault.store.add_user(vault.manifest, "bob", Role::Admin, "bob-pass", "admin-pass"));
  interrupted_write(vault, "manifest_bob.enc");
  interrupted_write(vault, "configs/p/prod/config_bob.enc");
  // Exactly two confirms that each interrupted write left one leftover before the removal is
  // tested.
  ASSERT_EQ(leftovers(vault.root).size(), 2u);

  ASSERT_TRUE(vault.store.remove_user(vault.manifest, "bob", "admin-pass"));
  EXPECT_TRUE(leftovers(vault.root).empty()) << "no backup keeps bob's last manifest or document";

  interrupted_write(vault, "configs/p/prod/config_admin.enc");
  ASSERT_EQ(leftovers(vault.root).size(), 1u);
  ASSERT_TRUE(vault.store.delete_environment(vault.manifest, "P", "prod", "admin-pass"));
  EXPECT_TRUE(leftovers(vault.root).empty());
}

// --- power cuts ----------------------------------------------------------------------------------

const std::map<std::string, std::string> kPassphrases = {{"admin", "admin-pass"},
                                                         {"bob", "bob-pass"}};

// What a vault file holds, in a form two runs of the same change agree on: the opened text with
// user ids (new at random in every run) masked. "<absent>" for no file; a file that does not open
// is a fault.
std::string opened(const std::string& rel, const std::string& text, const std::string& vault_key) {
  // Matches a lower-case, hyphenated UUID, the form of the user ids to be masked.
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  // Matches the whole vault_key member. It expects a space after the colon, as in the opened
  // manifest text.
  static const std::regex kVaultKey("\"vault_key\": \"[^\"]*\"");
  // Opening a manifest costs a key derivation; the same bytes open to the same text.
  static std::map<std::string, std::string> cache;
  const std::string name = fs::path(rel).filename().string();
  // The key combines the file name, the vault key and the ciphertext. The same bytes open
  // differently by kind of file, and a config.enc opens only with the vault key it was sealed
  // with.
  const std::string cache_key = name + "\n" + vault_key + "\n" + text;
  if (const auto hit = cache.find(cache_key); hit != cache.end()) return hit->second;
  // Starts as a decryption error, so a file that no branch below manages to open reports "<does
  // not open>".
  std::expected<std::string, CryptoError> plain = std::unexpected(CryptoError::decryption());
  // Only the shared document config.enc is opened with the vault key. An empty or undecodable key
  // leaves plain as the error.
  if (name == "config.enc") {
    if (auto key = decode_vault_key(vault_key)) plain = decrypt_with_key(text, *key);
  } else {
    const auto at = name.find('_');
    // The user name sits between the first underscore and the four-character ".enc". For
    // "manifest_bob.enc", at is 8 and the length is 16-8-1-4 = 3, which gives "bob". Legacy
    // "config_bob.enc" splits the same way.
    const std::string user = name.substr(at + 1, name.size() - at - 1 - 4);
    // Files of users who are not in kPassphrases stay unopened and read as "<does not open>".
    if (kPassphrases.count(user)) plain = decrypt_with_passphrase(text, kPassphrases.at(user));
  }
  if (!plain) return "<does not open>";
  // User ids and a new vault's key are new at random in every run.
  std::string masked = std::regex_replace(*plain, kUuid, "<id>");
  masked = std::regex_replace(masked, kVaultKey, "\"vault_key\": \"<key>\"");
  // Stores the masked text in the cache and returns it in one step.
  return cache[cache_key] = masked;
}

using FileStates = std::map<std::string, std::string>;  // relative path -> opened content

// Gives the opened view of every file under .vault. Returns an empty map when .vault does not
// exist, which is the state before a vault is created.
FileStates vault_files(const std::string& root, const std::string& vault_key) {
  FileStates out;
  const std::string dot_vault = root + "/.vault";
  if (!fs::exists(dot_vault)) return out;
  for (const auto& [rel, content] : testing::snapshot(dot_vault)) {
    const std::string name = fs::path(rel).filename().string();
    // Folders and leftovers are skipped, because a cut may leave backups behind. Leftovers are
    // judged by the deletion test above, not here.
    if (content == "<dir>" || is_leftover_name(name)) continue;
    out[rel] = opened(rel, content, vault_key);
  }
  return out;
}

// One change under test. arrange builds the starting vault (nullptr means no vault at all), legacy
// first turns it into a legacy vault, and change is the operation run under the power cut, with
// its result ignored.
struct Change {
  const char* name;
  bool legacy = false;
  std::function<void(VaultStore&, VaultManifest&)> arrange;
  std::function<void(VaultStore&, VaultManifest&)> change;
};

// Each change is run once without a cut, to count its steps and record the state after. It is then
// rerun from the same starting copy with the power cut before each step from 0 up to and including
// the step count. After a cut, every file must open to its state before or after; a run that
// answered must match the state after exactly.
TEST(VaultPowerCut, EveryFileOpensInItsStateBeforeOrAfterACutAtAnyStep) {
  // A failed assertion here returns only from the lambda, but the failure is still recorded
  // against the test.
  const auto add_bob = [](VaultStore& s, VaultManifest& m) {
    ASSERT_TRUE(s.add_user(m, "bob", Role::Admin, "bob-pass", "admin-pass"));
  };
  const auto store_prod = [](VaultStore& s, VaultManifest& m) {
    ASSERT_TRUE(s.store_config("P", "prod", doc(R"({"a":1})"), m, "admin-pass"));
  };
  // An empty arrange still builds a starting vault, whereas nullptr with legacy false leaves no
  // vault, as "create a vault" needs.
  const Change changes[] = {
      {"create a vault", false, nullptr,
       [](VaultStore& s, VaultManifest&) { (void)s.create_vault("admin", "admin-pass"); }},
      {"store a document in a new project", false, [](VaultStore&, VaultManifest&) {},
       [](VaultStore& s, VaultManifest& m) {
         (void)s.store_config("P", "prod", doc(R"({"a":1})"), m, "admin-pass");
       }},
      {"update a document", false, store_prod,
       [](VaultStore& s, VaultManifest& m) {
         (void)s.update_config("P", "prod", doc(R"({"a":2})"), m, "admin-pass");
       }},
      {"add a user", false, store_prod,
       [](VaultStore& s, VaultManifest& m) {
         (void)s.add_user(m, "bob", Role::Admin, "bob-pass", "admin-pass");
       }},
      {"add a user to a vault without a vault key", true, store_prod,
       [](VaultStore& s, VaultManifest& m) {
         (void)s.add_user(m, "bob", Role::Admin, "bob-pass", "admin-pass");
       }},
      {"remove a user", true,
       [&](VaultStore& s, VaultManifest& m) {
         // Bob is added after the document exists, so the legacy vault has a copy of bob's
         // document for the removal to delete.
         store_prod(s, m);
         add_bob(s, m);
       },
       [](VaultStore& s, VaultManifest& m) { (void)s.remove_user(m, "bob", "admin-pass"); }},
      {"delete an environment", false, store_prod,
       [](VaultStore& s, VaultManifest& m) {
         (void)s.delete_environment(m, "P", "prod", "admin-pass");
       }},
      {"rename a project", false, store_prod,
       [](VaultStore& s, VaultManifest& m) { (void)s.rename_project(m, "P", "Q", "admin-pass"); }},
  };

  for (const Change& c : changes) {
    TempDir dir;
    const std::string original = dir / "original";
    const std::string work = dir / "work";
    VaultManifest start;
    // The starting vault is built only when there is something to arrange or the vault must be
    // legacy. Its root is copied to original, and its start manifest seeds every run.
    if (c.arrange || c.legacy) {
      TempVault vault;
      if (c.legacy) vault.make_legacy();
      if (c.arrange) c.arrange(vault.store, vault.manifest);
      fs::copy(vault.root, original, fs::copy_options::recursive);
      start = vault.manifest;
    }
    // The vault key is the same before and after every change but the creation's.
    std::string key = start.vault_key;

    // One run without a cut gives the state after (as the program leaves it, before any power
    // loss) and the number of steps.
    FileStates after;
    // Each run copies original to work again, so every cut starts from the same files. When the
    // starting manifest had no vault key (vault creation), the key is taken from the manifest the
    // change produced.
    const auto run = [&](std::size_t cut_at, bool& was_cut, bool keep_after) {
      fs::remove_all(work);
      if (fs::exists(original)) fs::copy(original, work, fs::copy_options::recursive);
      VaultStore store(work);
      VaultManifest manifest = start;
      testing::TickingClock clock;
      PowerCut power(cut_at);
      c.change(store, manifest);
      // Whether the cut was reached and how many steps ran are both read before restore().
      was_cut = power.cut();
      const std::size_t steps = power.steps();
      if (key.empty() && !manifest.vault_key.empty()) key = manifest.vault_key;
      // The state after is captured before restore(), so it is the state as the program left it.
      if (keep_after) after = vault_files(work, key);
      power.restore();
      return steps;
    };
    bool was_cut = false;
    // size_t(-1) is the largest value, so the uncut run never reaches its cut.
    const std::size_t steps = run(static_cast<std::size_t>(-1), was_cut, true);
    fs::remove_all(work);
    if (fs::exists(original)) fs::copy(original, work, fs::copy_options::recursive);
    // Taken from a fresh copy of original with the key learnt in the uncut run. For a vault
    // creation this is empty.
    const FileStates before = vault_files(work, key);
    // A change with no steps would leave no cut to test.
    ASSERT_GT(steps, 0u) << c.name;

    // The count is steps + 1: a cut before each step, plus one after the change has answered.
    std::cout << "[ cuts     ] " << c.name << ": " << steps + 1 << " power cuts\n";
    // The union covers files that exist only before (deleted) and only after (created). A file
    // missing from a state counts as "<absent>".
    std::set<std::string> files;
    for (const auto& [rel, state] : before) files.insert(rel);
    for (const auto& [rel, state] : after) files.insert(rel);
    // Step `steps` is the power going off just after the change has answered.
    for (std::size_t cut_at = 0; cut_at <= steps; ++cut_at) {
      SCOPED_TRACE(std::string(c.name) + ", power cut before step " + std::to_string(cut_at) +
                   " of " + std::to_string(steps));
      run(cut_at, was_cut, false);
      // Only cut points below the step count land inside the change. At cut_at == steps the change
      // answered first.
      ASSERT_EQ(was_cut, cut_at < steps);
      const FileStates now = vault_files(work, key);
      for (const auto& [rel, state] : now) {
        // A path in neither state would be a half-made file that survived the cut.
        EXPECT_TRUE(files.count(rel)) << "a file neither before nor after: " << rel;
      }
      for (const std::string& rel : files) {
        const auto state = [&](const FileStates& s) {
          return s.count(rel) ? s.at(rel) : std::string("<absent>");
        };
        const std::string held = state(now);
        // After a cut, each file may hold either state independently of the others. A run that
        // finished must match the state after exactly.
        if (was_cut) {
          EXPECT_TRUE(held == state(before) || held == state(after))
              << rel << " holds " << held.substr(0, 200);
        } else {
          EXPECT_EQ(held, state(after)) << rel << ": a change that answered is durable";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
