// Load: 10,000 mixed commands through one command driver on one vault, each answer checked against
// a model of the vault kept by the test, and the driver's resident memory sampled as it goes: after
// a warm-up it must stay flat. Most commands are cheap (reads, searches, refusals); the few hundred
// that change the vault each cost a key derivation for the manifest save.
//
// Under AddressSanitizer the heap keeps freed memory in quarantine, so resident memory says nothing
// there; the driver's leak check at exit stands in for it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "reliability/support/reliability.h"
#include "reliability/support/vault_model.h"
#include "vault/records.h"
#include "vault/text.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_UNDER_ASAN 1
#endif
#endif
#ifdef TARNWICK_UNDER_ASAN
// When false, the resident-memory bound at the end is skipped, but every answer and the driver's
// exit status are still checked.
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

namespace tarnwick::reliability {
namespace {

using testing::TempDir;

// The warm-up is a multiple of the sampling step (1,500 = 6 × 250), so a sample is taken at
// exactly that command and becomes the baseline. Samples run from 1,500 to 10,000 in steps of 250,
// which gives 35 of them.
constexpr int kCommands = 10'000;
constexpr int kWarmUp = 1'500;
constexpr int kSampleEvery = 250;
// Allowed growth of resident memory after the warm-up. A leak of a few hundred bytes per command
// (one lost string or reply) grows it by several MiB over the run.
constexpr std::uint64_t kAllowedGrowthKiB = 2 * 1024;

// Four projects times four environments gives 16 pairs that are drawn at random, so commands hit
// both configs that exist and configs that do not.
const std::vector<std::string> kProjectNames = {"Alpha", "Beta", "Gamma", "Delta"};
const std::vector<std::string> kEnvironmentNames = {"dev", "uat", "prod", "qa"};
// The members never include "alice", the admin created by init_vault, so adding and removing
// members never touches the account the driver is logged in as.
const std::vector<std::string> kMemberNames = {"bob", "carol", "dave", "erin"};

// One request and the answer it must get: `check` inspects a success; `error` is the exact text of
// a failure. `apply` changes the model once the answer is right.
struct Expectation {
  Expectation() = default;
  // The third argument sets costly; error, check and apply start empty and are filled in by the
  // generator.
  Expectation(std::string c, json::Value a, bool changes = false)
      : command(std::move(c)), args(std::move(a)), costly(changes) {}

  std::string command;
  json::Value args;
  // Only summed into the tally of changing commands printed at the end; it plays no part in what
  // is checked.
  bool costly = false;
  // When set, the reply must be a refusal with exactly this text, and neither check nor apply
  // runs.
  std::optional<std::string> error;
  // Uses EXPECT rather than ASSERT, so a mismatch is recorded and the test loop stops after this
  // command.
  std::function<void(const json::Value& reply)> check;
  // Runs only after check has passed. The model must not change before check runs, because the
  // rename and delete checks copy model_ and apply the change to the copy themselves.
  std::function<void()> apply;
};

// Builds one Expectation at a time from the model's current state. The caller must run apply for
// each accepted command before asking for the next one, or later expectations are derived from a
// stale model.
class LoadRun {
 public:
  // The generator is held by reference and shared with the test loop, so one seed fixes both the
  // change-or-read draw and every command's contents.
  LoadRun(std::mt19937_64& rng, std::string root, std::string elsewhere)
      : rng_(rng), root_(std::move(root)), elsewhere_(std::move(elsewhere)) {}

  VaultModel& model() { return model_; }

  Expectation next(bool costly) { return costly ? changing() : reading(); }

 private:
  // Returns a reference into from. Where from is a temporary, as in the search case, the result
  // must be copied before the statement ends. Every pool here is non-empty, so the modulo never
  // divides by zero.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[rng_() % from.size()];
  }

  // A draw out of 12 picks the kind of read: 0 to 2 get_config, 3 to 4 search, 5 session, 6 user
  // list, 7 vault check, and 8 to 11 refusals whose text follows from the model.
  Expectation reading() {
    const std::string p = pick(kProjectNames);
    const std::string e = pick(kEnvironmentNames);
    switch (rng_() % 12) {
      case 0:
      case 1:
      case 2: {
        Expectation x{"get_config", args_of({{"project", p}, {"environment", e}})};
        if (EnvironmentModel* env = model_.environment(p, e)) {
          // Copied into the lambda by value, because the model's document may be replaced before
          // the check runs.
          const json::Value doc = env->doc;
          x.check = [doc, p, e](const json::Value& reply) {
            EXPECT_EQ(json::write_compact(*reply.find("data")), json::write_compact(doc))
                << p << "/" << e;
            EXPECT_EQ(reply.find("property_count")->as_unsigned(), leaf_count(doc));
          };
        } else {
          x.error = "Config not found: " + p + "/" + e;
        }
        return x;
      }
      case 3:
      case 4: {
        // The empty query matches every key, since find of an empty needle returns 0, so that
        // search must list every leaf. "K" and "TAGS" test that the match ignores case.
        const std::string query =
            pick(std::vector<std::string>{"", "k1", "DB", "host", ":", "zz", "K", "TAGS"});
        Expectation x{"search_configs", args_of({{"query", query}})};
        std::vector<std::string> expected;
        // Only keys are lower-cased and searched; values never decide a hit, they are only part of
        // the compared text.
        const std::string needle = to_lower_full(query);
        for (const ProjectModel& project : model_.projects) {
          for (const EnvironmentModel& env : project.environments) {
            for (const auto& [key, value] : leaves_of(env.doc)) {
              if (to_lower_full(key).find(needle) == std::string::npos) continue;
              // Each hit becomes "project/environment/key=value". Both lists are sorted, so the
              // order in which the reply lists hits is not checked.
              expected.push_back(project.name + "/" + env.name + "/" + key + "=" +
                                 json::write_compact(value));
            }
          }
        }
        std::sort(expected.begin(), expected.end());
        x.check = [expected, query](const json::Value& reply) {
          std::vector<std::string> hits;
          for (const json::Value& h : reply.as_array()) {
            hits.push_back(h.find("project")->as_string() + "/" +
                           h.find("environment")->as_string() + "/" + h.find("key")->as_string() +
                           "=" + json::write_compact(*h.find("value")));
          }
          std::sort(hits.begin(), hits.end());
          EXPECT_EQ(hits, expected) << "query " << query;
        };
        return x;
      }
      case 5: {
        Expectation x{"get_session", json::Value(json::Object{})};
        const std::string expected = model_.projects_line();
        x.check = [expected](const json::Value& reply) {
          // The session belongs to "alice", the user init_vault opened the vault as.
          EXPECT_EQ(reply.find("user")->find("username")->as_string(), "alice");
          EXPECT_EQ(projects_line(*reply.find("projects")), expected);
        };
        return x;
      }
      case 6: {
        Expectation x{"list_users", json::Value(json::Object{})};
        const std::string expected = model_.users_line();
        x.check = [expected](const json::Value& reply) {
          EXPECT_EQ(users_line(*reply.find("users")), expected);
        };
        return x;
      }
      case 7: {
        // elsewhere_ is a path under the temporary directory that nothing creates, so check_vault
        // must answer true only for the vault root.
        const bool here = rng_() % 2;
        Expectation x{"check_vault", args_of({{"vaultPath", here ? root_ : elsewhere_}})};
        x.check = [here](const json::Value& reply) { EXPECT_EQ(reply, json::Value(here)); };
        return x;
      }
      // Five refusals that must come back the same whatever the vault holds.
      case 8: {  // refusals of the command layer and the dispatcher
        switch (rng_() % 5) {
          case 0: {
            Expectation x{"store_config",
                          args_of({{"project", p}, {"environment", e}, {"jsonContent", "x"}})};
            x.error = "Invalid JSON: expected value at line 1 column 1";
            return x;
          }
          case 1: {
            Expectation x{"update_config_raw",
                          args_of({{"project", p}, {"environment", e}, {"jsonContent", "[1,2]"}})};
            x.error = "Invalid JSON: Advanced edit requires a JSON object at the root";
            return x;
          }
          case 2: {
            Expectation x{"get_config", args_of({{"project", p}})};
            x.error =
                "invalid args `environment` for command `get_config`: command get_config missing "
                "required key environment";
            return x;
          }
          case 3: {
            // This differs from get_config only in case, so command lookup must be case-sensitive.
            Expectation x{"Get_Config", args_of({{"project", p}, {"environment", e}})};
            x.error = "Command Get_Config not found";
            return x;
          }
          default: {
            Expectation x{
                "add_user",
                args_of({{"username", "zed"}, {"role", "owner"}, {"newPassphrase", "pw"}})};
            x.error = "Access denied: Invalid role: owner";
            return x;
          }
        }
      }
      // "nope" is not among the keys the changing commands write, and "zed" is never added because
      // its only add_user uses a refused role. So both refusals follow from the model alone.
      case 9: {  // refusals of the vault that come before any file is written
        if (model_.environment(p, e) != nullptr) {
          Expectation x{"delete_property",
                        args_of({{"project", p}, {"environment", e}, {"propertyKey", "nope"}})};
          x.error = "Config not found: " + p + "/property 'nope' not found";
          return x;
        }
        Expectation x{"remove_user", args_of({{"username", "zed"}})};
        x.error = "User not found: zed";
        return x;
      }
      // Both branches are refusals: adding a member who is present, or removing one who is absent.
      case 10: {
        const std::string& member = pick(kMemberNames);
        if (model_.has_user(member)) {
          Expectation x{
              "add_user",
              args_of({{"username", member}, {"role", "viewer"}, {"newPassphrase", "pw"}})};
          x.error = "User already exists: " + member;
          return x;
        }
        Expectation x{"remove_user", args_of({{"username", member}})};
        x.error = "User not found: " + member;
        return x;
      }
      default: {
        // Removing alice is refused for certain only while she is the sole admin. Otherwise a
        // rename of "Nope", a project no command creates, gives the refusal instead.
        const bool sole_admin =
            std::count_if(model_.users.begin(), model_.users.end(),
                          [](const auto& u) { return u.second == Role::Admin; }) == 1;
        if (!sole_admin) {
          Expectation x{"rename_project", args_of({{"oldName", "Nope"}, {"newName", "Other"}})};
          x.error = "Config not found: Nope/";
          return x;
        }
        Expectation x{"remove_user", args_of({{"username", "alice"}})};
        x.error = "Access denied: Cannot remove the last admin";
        return x;
      }
    }
  }

  // A draw out of 10 picks the change: 0 to 2 store a new document; 3 to 6 do the same when the
  // environment is absent, because edits need an existing document; 3 edits a property, 4 deletes
  // one, and 5 to 6 replace the whole document; 7 adds or removes a member; 8 renames Gamma and
  // Delta; 9, and any 8 that cannot rename, deletes an environment.
  Expectation changing() {
    const std::string p = pick(kProjectNames);
    const std::string e = pick(kEnvironmentNames);
    EnvironmentModel* env = model_.environment(p, e);
    const unsigned what = static_cast<unsigned>(rng_() % 10);
    if (what < 3 || (env == nullptr && what < 7)) {
      json::Value doc = random_document(rng_);
      Expectation x{
          "store_config",
          args_of({{"project", p}, {"environment", e}, {"jsonContent", json::write_compact(doc)}}),
          true};
      const std::uint64_t count = leaf_count(doc);
      x.check = [count](const json::Value& reply) {
        EXPECT_EQ(reply.find("property_count")->as_unsigned(), count);
      };
      x.apply = [this, p, e, doc] { model_.put_document(p, e, doc); };
      return x;
    }
    if (what < 7 && env != nullptr) {
      // An edited copy of the model's document serves as both the reply the command must return
      // and the model's next state.
      json::Value doc = env->doc;
      Expectation x;
      x.costly = true;
      if (what == 3) {  // one property, a new value or a new key
        // One draw in three targets "db:host" with a string value, and the rest target k0 to k19
        // with a number. For example, value 42 sends "\"h42\"" and expects db.host = "h42", while
        // k7 sends "42" and expects k7 = 42.
        const std::string key = rng_() % 3 == 0 ? "db:host" : "k" + std::to_string(rng_() % 20);
        const std::uint64_t value = rng_() % 1000;
        x.command = "update_property";
        x.args = args_of({{"project", p},
                          {"environment", e},
                          {"propertyKey", key},
                          {"newValue", key == "db:host" ? "\"h" + std::to_string(value) + "\""
                                                        : std::to_string(value)}});
        if (key == "db:host") {
          // If "db" is missing or not an object, the expected document holds a fresh object
          // carrying only host.
          json::Value& db = doc.as_object()["db"];
          if (!db.is_object()) db = json::Value(json::Object{});
          db.as_object()["host"] = json::Value("h" + std::to_string(value));
        } else {
          doc.as_object()[key] = json::Value(value);
        }
      } else if (what == 4) {  // one property removed (or refused when there is none to remove)
        const Leaves present = leaves_of(doc);
        x.command = "delete_property";
        // An empty document leaves no key to delete, so the command is expected to be refused;
        // costly is already set and stays true.
        if (present.empty()) {
          x.args = args_of({{"project", p}, {"environment", e}, {"propertyKey", "k0"}});
          x.error = "Config not found: " + p + "/property 'k0' not found";
          return x;
        }
        const std::string key = present[rng_() % present.size()].first;
        x.args = args_of({{"project", p}, {"environment", e}, {"propertyKey", key}});
        // A key such as "db:host" is split at its first colon, and the part after it is erased
        // from the group named before it.
        if (auto colon = key.find(':'); colon != std::string::npos) {
          json::Value& group = doc.as_object()[key.substr(0, colon)];
          // The emptied object stays: an edit changes nothing it does not name.
          group.as_object().erase(key.substr(colon + 1));
        } else {
          doc.as_object().erase(key);
        }
      } else {  // the whole document replaced
        doc = random_document(rng_);
        x.command = "update_config_raw";
        x.args = args_of(
            {{"project", p}, {"environment", e}, {"jsonContent", json::write_compact(doc)}});
      }
      x.check = [doc](const json::Value& reply) {
        EXPECT_EQ(json::write_compact(*reply.find("data")), json::write_compact(doc));
        EXPECT_EQ(reply.find("property_count")->as_unsigned(), leaf_count(doc));
      };
      x.apply = [this, p, e, doc] { model_.put_document(p, e, doc); };
      return x;
    }
    // Removing an existing member answers null. Otherwise the member is added with a role drawn as
    // one of four values of Role and a passphrase of the form "name-pass".
    if (what == 7) {
      const std::string& member = pick(kMemberNames);
      if (model_.has_user(member)) {
        Expectation x{"remove_user", args_of({{"username", member}}), true};
        x.check = [](const json::Value& reply) { EXPECT_TRUE(reply.is_null()); };
        x.apply = [this, member] { model_.remove_user(member); };
        return x;
      }
      // A member added as Admin makes alice no longer the sole admin, which moves the reading
      // generator to its rename refusal.
      const Role role = static_cast<Role>(rng_() % 4);
      Expectation x{"add_user",
                    args_of({{"username", member},
                             {"role", std::string(role_json_text(role))},
                             {"newPassphrase", member + "-pass"}}),
                    true};
      x.check = [member, role](const json::Value& reply) {
        EXPECT_EQ(reply.find("username")->as_string(), member);
        EXPECT_EQ(reply.find("role")->as_string(), role_json_text(role));
      };
      x.apply = [this, member, role] { model_.users.emplace_back(member, role); };
      return x;
    }
    if (what == 8) {  // Gamma and Delta trade names
      const bool gamma = model_.project("Gamma") != nullptr;
      const bool delta = model_.project("Delta") != nullptr;
      // Renaming only when exactly one of the two exists keeps the new name free. With both or
      // neither present, control falls through to delete_environment.
      if (gamma != delta) {
        const std::string from = gamma ? "Gamma" : "Delta";
        const std::string to = gamma ? "Delta" : "Gamma";
        // The new name is padded with spaces, yet the model stores it bare, so the reply must list
        // it trimmed.
        Expectation x{"rename_project", args_of({{"oldName", from}, {"newName", " " + to + " "}}),
                      true};
        x.apply = [this, from, to] { model_.project(from)->name = to; };
        // check runs before apply, so it renames a copy of the model to build the project listing
        // the reply must match.
        x.check = [this, from, to](const json::Value& reply) {
          VaultModel after = model_;
          after.project(from)->name = to;
          EXPECT_EQ(projects_line(reply), after.projects_line());
        };
        return x;
      }
    }
    if (env != nullptr) {
      Expectation x{"delete_environment", args_of({{"project", p}, {"environment", e}}), true};
      x.apply = [this, p, e] { model_.remove_environment(p, e); };
      x.check = [this, p, e](const json::Value& reply) {
        VaultModel after = model_;
        after.remove_environment(p, e);
        EXPECT_EQ(projects_line(reply), after.projects_line());
      };
      return x;
    }
    Expectation x{"delete_environment", args_of({{"project", p}, {"environment", e}})};
    // The refusal names the environment only when the project exists. For example, with Beta
    // absent the text is "Config not found: Beta/".
    x.error =
        model_.project(p) ? "Config not found: " + p + "/" + e : "Config not found: " + p + "/";
    return x;
  }

  // A reference, so the generator passed in must outlive this LoadRun.
  std::mt19937_64& rng_;
  std::string root_;
  std::string elsewhere_;
  // Starts with alice as the only user and admin and with no projects, matching the vault
  // init_vault creates.
  VaultModel model_ = [] {
    VaultModel m;
    m.users.emplace_back("alice", Role::Admin);
    return m;
  }();
};

TEST(Load, TenThousandMixedCommandsAnswerRightInFlatMemory) {
  ASSERT_TRUE(std::filesystem::exists(driver_path())) << "build tarnwick_command_driver first";
  TempDir box;
  const std::string root = box / "vault";
  // The seed is printed, and it fixes every draw, so the same seed reproduces the same sequence of
  // commands.
  const std::uint64_t seed = std::random_device{}();
  std::mt19937_64 rng(seed);
  std::cout << "[ seed     ] " << seed << "\n";

  DriverProcess driver(driver_path(), box.path());
  ASSERT_TRUE(driver.started());
  // Every expectation assumes this fresh vault, so nothing runs unless it opens.
  auto opened = driver.call(
      "init_vault",
      args_of({{"vaultPath", root}, {"username", "alice"}, {"passphrase", "alice-pass"}}));
  ASSERT_TRUE(opened && opened->ok);

  LoadRun run(rng, root, box / "nowhere");
  std::vector<std::uint64_t> samples;  // KiB, from the end of the warm-up on
  std::uint64_t warm_rss = 0;
  int costly = 0;
  int refused = 0;
  for (int i = 1; i <= kCommands; ++i) {
    // About one command in thirty changes the vault.
    Expectation x = run.next(rng() % 30 == 0);
    costly += x.costly;
    auto answer = driver.call(x.command, x.args);
    // There is no answer when the driver has exited, closed its output or stayed silent for 60
    // seconds.
    ASSERT_TRUE(answer.has_value()) << "no answer to command " << i << " (" << x.command << ")";
    // Attaches the request and the raw reply line to every failure reported below it.
    SCOPED_TRACE("command " + std::to_string(i) + ": " + request_line(x.command, x.args) + " -> " +
                 answer->line);
    if (x.error) {
      ++refused;
      // A refusal never runs apply, so the model stays as it was.
      ASSERT_FALSE(answer->ok);
      ASSERT_EQ(answer->error_text(), *x.error);
    } else {
      ASSERT_TRUE(answer->ok);
      if (x.check) x.check(answer->value);
      // Stops at the first wrong reply, before apply can move the model on from a state the vault
      // does not share.
      if (::testing::Test::HasFailure()) return;
      if (x.apply) x.apply();
    }
    // Only samples from the warm-up on are kept, and the one at exactly the warm-up is the
    // baseline.
    if (i % kSampleEvery == 0) {
      const std::uint64_t rss = driver.rss_kib();
      if (i == kWarmUp) warm_rss = rss;
      if (i >= kWarmUp) samples.push_back(rss);
    }
  }

  std::cout << "[ load     ] " << kCommands << " commands, " << costly << " changing, " << refused
            << " refused as expected; " << run.model().projects.size() << " projects, "
            << run.model().users.size() << " users at the end\n";
  ASSERT_FALSE(samples.empty());
  const std::uint64_t peak = *std::max_element(samples.begin(), samples.end());
  std::cout << "[ rss KiB  ] after the warm-up " << warm_rss << ", peak " << peak << ":";
  for (std::uint64_t s : samples) std::cout << " " << s;
  std::cout << "\n";

  // The driver exits cleanly at the end of its input (under the sanitizer: with no leak reported).
  auto status = driver.finish();
  // finish closes the driver's input, which the driver sees as the end of its input, and then
  // waits for it to exit.
  ASSERT_TRUE(status.has_value()) << "the driver did not exit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

  // For example, with 30,000 KiB after the warm-up, every later sample must stay at or below
  // 32,048 KiB.
  if (kResidentMemoryTells) {
    // rss_kib returns 0 when the status file or its VmRSS line cannot be read.
    ASSERT_GT(warm_rss, 0u) << "VmRSS of the driver could not be read";
    EXPECT_LE(peak, warm_rss + kAllowedGrowthKiB) << "resident memory grew from " << warm_rss
                                                  << " KiB after the warm-up to " << peak << " KiB";
  }
}

}  // namespace
}  // namespace tarnwick::reliability
