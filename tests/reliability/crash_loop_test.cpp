// Crash consistency: the command driver stores and updates documents, edits properties, and adds
// and removes users in a loop, and is killed with SIGKILL after a short random delay, at least 200
// times. After every kill each manifest and document file must open and the vault must hold what
// it held before the interrupted command or after one of its file writes, never a torn, empty or
// mixed file; the next driver unlocks the vault and carries on from what it finds.
//
// Every change writes one file after another (document, then the acting user's manifest; or the
// new user's manifest, then the acting user's), each as a whole. So the states a kill may leave are
// exactly: none of the command's writes, the first, or both.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "reliability/support/reliability.h"
#include "reliability/support/vault_model.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/text.h"
#include "vault/vault_store.h"

namespace tarnwick::reliability {
namespace {

using testing::read_file;
using testing::TempDir;

using Clock = std::chrono::steady_clock;

constexpr int kKills = 200;
const std::vector<std::string> kUsers = {"alice", "bob", "carol", "dave"};
const std::vector<std::string> kProjects = {"Alpha", "Beta"};
const std::vector<std::string> kEnvironments = {"dev", "prod"};

std::string pass_of(const std::string& user) { return user + "-pass"; }
std::string doc_key(const std::string& project, const std::string& environment) {
  return ascii_lower(project) + "/" + environment;
}

// --- the vault's files as the test expects or finds them -------------------------------------

// File -> content summary (manifests) or compact document JSON (documents); absent files are
// absent.
using Disk = std::map<std::string, std::string>;

std::string manifest_file(const std::string& user) { return "manifest_" + user + ".enc"; }
std::string document_file(const std::string& key) { return "configs/" + key + "/config.enc"; }

std::string describe(const Disk& disk) {
  std::string out;
  for (const auto& [file, content] : disk) out += "  " + file + ": " + content + "\n";
  return out;
}

// Reads every file of the vault. Opening costs a key derivation per manifest, so a manifest whose
// bytes have not changed since it last opened is not opened again.
class Observer {
 public:
  explicit Observer(std::string vault_dir) : dir_(std::move(vault_dir)) {}

  // Nothing (with a test failure) when a file is torn, empty or does not open.
  std::optional<Disk> observe(const std::string& vault_key) {
    Disk disk;
    bool sound = true;
    for (const std::string& user : kUsers) {
      const std::string path = dir_ + "/" + manifest_file(user);
      if (!std::filesystem::exists(path)) continue;
      const std::string bytes = read_file(path);
      auto cached = cache_.find(path);
      if (cached == cache_.end() || cached->second.first != bytes) {
        auto manifest = VaultStore(root()).load_manifest(user, pass_of(user));
        if (!manifest) {
          ADD_FAILURE() << manifest_file(user) << " (" << bytes.size()
                        << " bytes) does not open: " << manifest.error();
          sound = false;
          continue;
        }
        cached = cache_.insert_or_assign(path, std::pair{bytes, VaultModel::of(*manifest)}).first;
      }
      disk[manifest_file(user)] = cached->second.second.summary();
      if (user == "alice") acting_ = cached->second.second;
    }
    const auto key = decode_vault_key(vault_key);
    if (!key) {
      ADD_FAILURE() << "the vault key does not decode";
      return std::nullopt;
    }
    for (const std::string& p : kProjects) {
      for (const std::string& e : kEnvironments) {
        const std::string file = document_file(doc_key(p, e));
        const std::string path = dir_ + "/" + file;
        if (!std::filesystem::exists(path)) continue;
        const std::string bytes = read_file(path);
        auto plain = decrypt_with_key(bytes, *key);
        if (!plain) {
          ADD_FAILURE() << file << " (" << bytes.size() << " bytes) does not open";
          sound = false;
          continue;
        }
        auto entry = parse_config_entry(*plain);
        if (!entry) {
          ADD_FAILURE() << file << " holds no entry: " << entry.error().to_string();
          sound = false;
          continue;
        }
        disk[file] = json::write_compact(entry->data);
      }
    }
    if (!sound) return std::nullopt;
    return disk;
  }

  // The acting user's manifest as the last observation found it.
  const VaultModel& acting() const { return acting_; }

  // Files of the vault that are neither a manifest nor a document the test knows: leftovers of
  // writes cut short are hidden temporary files; anything else is a fault.
  std::pair<int, std::vector<std::string>> strays() const {
    int temporaries = 0;
    std::vector<std::string> unknown;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_directory()) continue;
      const std::string rel = std::filesystem::relative(it->path(), dir_).string();
      const std::string name = it->path().filename().string();
      bool known = false;
      for (const std::string& u : kUsers) known = known || rel == manifest_file(u);
      for (const std::string& p : kProjects) {
        for (const std::string& e : kEnvironments)
          known = known || rel == document_file(doc_key(p, e));
      }
      if (known) continue;
      if (name.starts_with(".") &&
          (name.find(".tmp-") != std::string::npos || name.find(".old-") != std::string::npos)) {
        ++temporaries;
      } else {
        unknown.push_back(rel);
      }
    }
    return {temporaries, unknown};
  }

 private:
  std::string root() const { return dir_.substr(0, dir_.size() - std::string("/.vault").size()); }

  std::string dir_;
  std::map<std::string, std::pair<std::string, VaultModel>> cache_;
  VaultModel acting_;
};

// --- the commands ----------------------------------------------------------------------------

struct Step {
  std::string file;
  std::optional<std::string> content;  // nothing: the file is deleted
};

struct Planned {
  std::string label;
  std::string command;
  json::Value args;
  std::vector<Step> steps;  // in the order the command writes them
  VaultModel after;         // the acting user's manifest once it is done
  std::optional<std::uint64_t> reply_count;
  std::optional<std::string> refusal;  // the error it must answer instead, changing nothing
};

// Small documents, now and then a large one, which widens the window in which a kill cuts a write
// short.
constexpr DocumentShape kDocuments{.max_members = 6, .key_space = 10, .large_one_in = 8};

// A command that the acting user (alice, an Admin) can run on the vault as `model` and `disk` say.
Planned plan(std::mt19937_64& rng, const VaultModel& model, const Disk& disk) {
  Planned p;
  p.after = model;
  const std::string project = kProjects[rng() % kProjects.size()];
  const std::string environment = kEnvironments[rng() % kEnvironments.size()];
  const std::string doc_file = document_file(doc_key(project, environment));
  const unsigned pick = static_cast<unsigned>(rng() % 10);

  auto write_document = [&](const json::Value& doc, bool creates_metadata) {
    p.after.put_document(project, environment, doc, creates_metadata);
    p.steps = {{doc_file, json::write_compact(doc)}, {manifest_file("alice"), p.after.summary()}};
    p.reply_count = leaf_count(doc);
  };

  if (pick < 2) {  // a user comes or goes
    const std::string user = kUsers[1 + rng() % (kUsers.size() - 1)];
    if (model.has_user(user)) {
      p.label = "remove_user";
      p.command = "remove_user";
      p.args = args_of({{"username", user}});
      p.after.remove_user(user);
      p.steps = {{manifest_file(user), std::nullopt}, {manifest_file("alice"), p.after.summary()}};
    } else if (disk.contains(manifest_file(user))) {
      // An addition cut off after the new user's file: the acting user does not list him, and his
      // file is not written over.
      p.label = "add_user over a file left";
      p.command = "add_user";
      p.args = args_of({{"username", user}, {"role", "viewer"}, {"newPassphrase", "other"}});
      p.refusal = "User already exists: " + user;
    } else {
      const Role role = static_cast<Role>(rng() % 4);
      p.label = "add_user";
      p.command = "add_user";
      p.args = args_of({{"username", user},
                        {"role", std::string(role_json_text(role))},
                        {"newPassphrase", pass_of(user)}});
      p.after.users.emplace_back(user, role);
      p.steps = {{manifest_file(user), p.after.summary()},
                 {manifest_file("alice"), p.after.summary()}};
    }
    return p;
  }
  auto stored = disk.find(doc_file);
  if (pick < 5 && stored != disk.end()) {  // one property of a stored document
    auto current = json::parse(stored->second);
    json::Value doc = current ? *current : json::Value(json::Object{});
    const std::string key = "k" + std::to_string(rng() % 10);
    const std::uint64_t value = rng() % 1000;
    doc.as_object()[key] = json::Value(value);
    p.label = "update_property";
    p.command = "update_property";
    p.args = args_of({{"project", project},
                      {"environment", environment},
                      {"propertyKey", key},
                      {"newValue", std::to_string(value)}});
    write_document(doc, false);
    return p;
  }
  const json::Value doc = random_document(rng, kDocuments);
  const bool whole = pick < 8;
  p.label = whole ? "store_config" : "update_config_raw";
  p.command = p.label;
  p.args = args_of({{"project", project},
                    {"environment", environment},
                    {"jsonContent", json::write_compact(doc)}});
  write_document(doc, whole);
  return p;
}

Disk apply(Disk disk, const Step& step) {
  if (step.content) {
    disk[step.file] = *step.content;
  } else {
    disk.erase(step.file);
  }
  return disk;
}

TEST(CrashLoop, KilledAtRandomMomentsTheVaultAlwaysOpensWholeAndConsistent) {
  ASSERT_TRUE(std::filesystem::exists(driver_path())) << "build tarnwick_command_driver first";
  TempDir box;
  const std::string root = box / "vault";
  const std::uint64_t seed = std::random_device{}();
  std::mt19937_64 rng(seed);
  std::cout << "[ seed     ] " << seed << "\n";
  Observer observer(root + "/.vault");

  Disk disk;
  VaultModel model;
  std::string vault_key;
  int kills = 0;
  int rounds = 0;
  int completed = 0;
  // How far the interrupted command had got, by command: [none, first write, both writes].
  std::map<std::string, std::array<int, 3>> landed;

  while (kills < kKills) {
    ASSERT_LT(rounds, kKills * 3) << "the driver keeps ending before it can be killed";
    ++rounds;
    DriverProcess driver(driver_path(), box.path());
    ASSERT_TRUE(driver.started());
    const std::string opener = rounds == 1 ? "init_vault" : "unlock_vault";
    auto opened = driver.call(
        opener,
        args_of({{"vaultPath", root}, {"username", "alice"}, {"passphrase", pass_of("alice")}}));
    ASSERT_TRUE(opened && opened->ok)
        << opener << " after " << kills << " kills: " << (opened ? opened->line : "no answer");
    if (rounds == 1) {
      auto manifest = VaultStore(root).load_manifest("alice", pass_of("alice"));
      ASSERT_TRUE(manifest.has_value());
      model = VaultModel::of(*manifest);
      vault_key = manifest->vault_key;
      disk[manifest_file("alice")] = model.summary();
    }

    // Mostly within the first command or two; now and then later, so that users added in one
    // round are there to be removed in another.
    const std::uint64_t window_us = rng() % 4 == 0 ? 400'000 : 90'000;
    const auto kill_at = Clock::now() + std::chrono::microseconds(rng() % window_us);
    for (;;) {
      Planned next = plan(rng, model, disk);
      ASSERT_TRUE(driver.send(request_line(next.command, next.args)));
      auto line = driver.read_line(kill_at);
      if (line) {
        auto answer = parse_answer(*line);
        if (next.refusal) {
          ASSERT_TRUE(answer && !answer->ok) << next.label << ": " << *line;
          EXPECT_EQ(answer->error_text(), *next.refusal);
        } else {
          ASSERT_TRUE(answer && answer->ok) << next.label << ": " << *line;
        }
        if (next.reply_count) {
          const json::Value* count = answer->value.find("property_count");
          ASSERT_NE(count, nullptr) << *line;
          EXPECT_EQ(count->as_unsigned(), *next.reply_count) << next.label;
        }
        for (const Step& step : next.steps) disk = apply(std::move(disk), step);
        model = next.after;
        ++completed;
        if (Clock::now() < kill_at) continue;
      }
      driver.kill_now();
      ++kills;

      // An answer that came in just before the kill means the command is done and applied.
      std::vector<Disk> allowed{disk};
      if (!line) {
        for (const Step& step : next.steps) allowed.push_back(apply(allowed.back(), step));
      }
      auto found = observer.observe(vault_key);
      ASSERT_TRUE(found.has_value()) << "after kill " << kills << " during " << next.label;
      std::size_t stage = allowed.size();
      for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (allowed[i] == *found) stage = i;
      }
      if (stage == allowed.size()) {
        std::string expected;
        for (const Disk& d : allowed) expected += describe(d) + "  --\n";
        FAIL() << "after kill " << kills << " during " << next.label << " the vault holds\n"
               << describe(*found) << "instead of one of\n"
               << expected;
      }
      if (!line) landed[next.label][stage] += 1;
      disk = *found;
      // The next driver's session is the acting user's manifest as it lies on disk.
      model = observer.acting();
      break;
    }
  }

  const auto [temporaries, unknown] = observer.strays();
  EXPECT_TRUE(unknown.empty()) << "unexpected files: " << ::testing::PrintToString(unknown);
  std::cout << "[ kills    ] " << kills << " kills, " << completed << " commands completed, "
            << temporaries << " temporary files left by interrupted writes\n";
  for (const auto& [label, stages] : landed) {
    std::cout << "[ landed   ] " << label << ": before " << stages[0] << ", after first write "
              << stages[1] << ", after all " << stages[2] << "\n";
  }
}

// --- kills inside the changes of several files ---------------------------------------------

// rename_project, delete_environment, remove_user and add_user each change a file or folder and
// then write the acting user's manifest. A kill between the two leaves the change half-done (the
// folder moved or gone, the member's file gone or written, the manifest not yet saying so). Every
// key derivation comes before the first change, so that window is the file operations alone: each
// change is killed at a moment drawn evenly over its whole run, and a half-done state may come out
// only now and then.
constexpr int kKillsPerChange = 20;

enum class Stage { Before, HalfDone, After, Torn };

struct Change {
  std::string label;
  std::string command;
  json::Value args;
  // What the vault at `dir` (its .vault folder) holds: before, half-done, after, or none of them.
  std::function<Stage(const std::string& dir, const VaultManifest& alice)> stage;
};

bool lists_project(const VaultManifest& m, std::string_view name) {
  for (const auto& p : m.projects) {
    if (p.name == name) return true;
  }
  return false;
}
bool lists_environment(const VaultManifest& m, std::string_view project, std::string_view name) {
  for (const auto& p : m.projects) {
    if (p.name != project) continue;
    for (const auto& e : p.environments) {
      if (e.name == name) return true;
    }
  }
  return false;
}
bool lists_user(const VaultManifest& m, std::string_view name) {
  for (const auto& u : m.users) {
    if (u.username == name) return true;
  }
  return false;
}
bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<Change> multi_file_changes() {
  std::vector<Change> changes;
  changes.push_back({"rename_project", "rename_project",
                     args_of({{"oldName", "Alpha"}, {"newName", "Gamma"}}),
                     [](const std::string& dir, const VaultManifest& m) {
                       const bool old_listed = lists_project(m, "Alpha");
                       const bool moved = !exists(dir + "/configs/alpha") &&
                                          exists(dir + "/configs/gamma/dev/config.enc");
                       if (old_listed && exists(dir + "/configs/alpha/dev/config.enc") &&
                           !exists(dir + "/configs/gamma")) {
                         return Stage::Before;
                       }
                       if (old_listed && moved) return Stage::HalfDone;
                       if (lists_project(m, "Gamma") && moved) return Stage::After;
                       return Stage::Torn;
                     }});
  changes.push_back({"delete_environment", "delete_environment",
                     args_of({{"project", "Alpha"}, {"environment", "dev"}}),
                     [](const std::string& dir, const VaultManifest& m) {
                       const bool listed = lists_environment(m, "Alpha", "dev");
                       const bool whole = exists(dir + "/configs/alpha/dev/config.enc");
                       if (listed && whole) return Stage::Before;
                       if (listed) return Stage::HalfDone;  // the folder gone, or on its way
                       if (!exists(dir + "/configs/alpha/dev")) return Stage::After;
                       return Stage::Torn;
                     }});
  changes.push_back({"remove_user", "remove_user", args_of({{"username", "bob"}}),
                     [](const std::string& dir, const VaultManifest& m) {
                       const bool listed = lists_user(m, "bob");
                       const bool file = exists(dir + "/" + manifest_file("bob"));
                       if (listed && file) return Stage::Before;
                       if (listed) return Stage::HalfDone;
                       if (!file) return Stage::After;
                       return Stage::Torn;
                     }});
  changes.push_back(
      {"add_user", "add_user",
       args_of({{"username", "carol"}, {"role", "viewer"}, {"newPassphrase", pass_of("carol")}}),
       [](const std::string& dir, const VaultManifest& m) {
         const bool listed = lists_user(m, "carol");
         const bool file = exists(dir + "/" + manifest_file("carol"));
         const std::string root = dir.substr(0, dir.size() - 7);
         if (file && !VaultStore(root).load_manifest("carol", pass_of("carol"))) {
           return Stage::Torn;
         }
         if (!listed && !file) return Stage::Before;
         if (!listed) return Stage::HalfDone;
         if (file) return Stage::After;
         return Stage::Torn;
       }});
  return changes;
}

TEST(CrashLoop, KilledInsideAChangeOfSeveralFilesItIsHalfDoneOnlyDuringItsFileOperations) {
  ASSERT_TRUE(std::filesystem::exists(driver_path())) << "build tarnwick_command_driver first";
  TempDir box;
  const std::uint64_t seed = std::random_device{}();
  std::mt19937_64 rng(seed);
  std::cout << "[ seed     ] " << seed << "\n";

  // Every round starts from a copy of the same vault: alice (Admin) and bob, project Alpha with
  // two documents, no carol.
  const std::string template_root = box / "template";
  {
    VaultStore store(template_root);
    VaultManifest manifest = store.create_vault("alice", pass_of("alice")).value();
    ASSERT_TRUE(store.add_user(manifest, "bob", Role::Viewer, pass_of("bob"), pass_of("alice")));
    for (const char* environment : {"dev", "prod"}) {
      ASSERT_TRUE(store.store_config("Alpha", environment, json::parse(R"({"a":1})").value(),
                                     manifest, pass_of("alice")));
    }
  }
  const std::string root = box / "round";
  int round = 0;
  // Opens a fresh copy in a new driver; the request for `change` is not sent yet.
  auto start_round = [&]() -> std::unique_ptr<DriverProcess> {
    std::filesystem::remove_all(root);
    std::filesystem::copy(template_root, root, std::filesystem::copy_options::recursive);
    auto driver = std::make_unique<DriverProcess>(driver_path(), box.path());
    auto opened = driver->call(
        "unlock_vault",
        args_of({{"vaultPath", root}, {"username", "alice"}, {"passphrase", pass_of("alice")}}));
    EXPECT_TRUE(opened && opened->ok) << "round " << round;
    ++round;
    return driver;
  };

  for (const Change& change : multi_file_changes()) {
    SCOPED_TRACE(change.label);
    // How long the change runs uncut, from its request to its answer.
    Clock::duration run{};
    {
      auto driver = start_round();
      const auto sent = Clock::now();
      ASSERT_TRUE(driver->send(request_line(change.command, change.args)));
      auto line = driver->read_line(sent + std::chrono::seconds(60));
      run = Clock::now() - sent;
      ASSERT_TRUE(line && parse_answer(*line) && parse_answer(*line)->ok) << line.value_or("");
    }
    std::array<int, 3> stages{};  // before, half-done, after
    for (int kill = 0; kill < kKillsPerChange; ++kill) {
      auto driver = start_round();
      const auto sent = Clock::now();
      ASSERT_TRUE(driver->send(request_line(change.command, change.args)));
      const auto kill_at =
          sent + std::chrono::nanoseconds(rng() % static_cast<std::uint64_t>(run.count() + 1));
      (void)driver->read_line(kill_at);
      driver->kill_now();
      auto alice = VaultStore(root).load_manifest("alice", pass_of("alice"));
      ASSERT_TRUE(alice.has_value()) << "alice's manifest does not open: " << alice.error();
      const Stage stage = change.stage(root + "/.vault", *alice);
      ASSERT_NE(stage, Stage::Torn) << "after kill " << kill << " the vault is neither before, "
                                    << "half-way through nor after the change";
      stages[static_cast<std::size_t>(stage)] += 1;
    }
    std::cout << "[ half     ] " << change.label << " (runs "
              << std::chrono::duration_cast<std::chrono::milliseconds>(run).count()
              << " ms): before " << stages[0] << ", half-done " << stages[1] << ", after "
              << stages[2] << "\n";
    // The file operations are a small part of the run; a key derivation is most of it.
    EXPECT_LE(stages[1], kKillsPerChange / 4);
  }
}

}  // namespace
}  // namespace tarnwick::reliability
