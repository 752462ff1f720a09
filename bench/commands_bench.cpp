// Commands through invoke_handler, each beside the floor it cannot go below, both timed in the same
// iteration (support/paired.h):
//   unlock_vault, store_config, update_property (vault-key mode)  against one derive_key
//   get_config                                                    against reading, decrypting and
//                                                                 parsing its one document
//   get_config of a 1 MiB document                                against the peer floor's full
//                                                                 parse of the same entry
//   search_configs over 200 environments x 500 properties          against the peer floor
//                                                                 (support/peer_floor.h) and
//                                                                 against our own reading,
//                                                                 decrypting and parsing of every
//                                                                 document once
//   unlock_vault of a vault of 3,000 environments                 against one of 10
// The key-derivation-bound ones must stay within 1.10x of their floor (one key derivation each, so
// everything else they do, file writes and syncs included, must be small beside it), get_config of
// 1 MiB within 2x of the peer's parse, the others within 1.5x. "derivations" counts the key
// derivations of one command call; the floors fix it at 1 and 0.
//
// The requests are built before each timed call, as the shell hands them over already parsed; the
// timed part is invoke_handler alone, reply text included.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/reader.h"
#include "json/value.h"
#include "support/paired.h"
#include "support/peer_floor.h"
#include "support/requests.h"
#include "vault/clock.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

using bench::Operation;
using bench::PairedRun;

constexpr std::string_view kUser = "admin";
constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr int kProjects = 20;
constexpr int kEnvironmentsPerProject = 10;
constexpr int kSections = 50;
constexpr int kKeysPerSection = 10;  // 500 properties per document
constexpr double kDerivationBoundTarget = 1.10;
constexpr double kOtherTarget = 1.5;
constexpr double kPeerGetConfigTarget = 2.0;

constexpr const char* kKeyNames[kKeysPerSection] = {
    "host",     "Port",    "user",   "Timeout", "retries",
    "poolSize", "Enabled", "region", "label",   "connectionString"};

// A document of 50 sections x 10 properties; every section has one "host", so a search for host
// finds 50 key paths per document.
std::string document_text(int seed, int sections = kSections) {
  std::string text = "{";
  for (int s = 0; s < sections; ++s) {
    if (s > 0) text.append(",");
    text.append("\"Service").append(std::to_string(s)).append("\":{");
    for (int k = 0; k < kKeysPerSection; ++k) {
      if (k > 0) text.append(",");
      text.append("\"").append(kKeyNames[k]).append("\":");
      const int n = seed * 1000 + s * 10 + k;
      switch (k % 4) {
        case 0:
          text.append("\"value-").append(std::to_string(n)).append("\"");
          break;
        case 1:
          text.append(std::to_string(n));
          break;
        case 2:
          text.append("true");
          break;
        default:
          text.append("[\"a\",\"b\\\"q\",").append(std::to_string(n)).append(".5]");
          break;
      }
    }
    text.append("}");
  }
  text.append("}");
  return text;
}

using bench::Answer;
using bench::make_request;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "commands_bench: %s\n", what.c_str());
  std::exit(1);
}

// Unlocks the vault at `root` in `state`, as the page does.
void unlock_session(AppState& state, const std::string& root) {
  Answer answer;
  Request unlock = make_request("unlock_vault",
                                {{"vaultPath", root},
                                 {"username", std::string(kUser)},
                                 {"passphrase", std::string(kPassphrase)}},
                                answer);
  if (!invoke_handler(state, unlock) || !answer.ok) give_up("unlock_vault: " + answer.text);
}

// One vault for the whole run, in a temporary folder removed at exit: 200 documents written
// straight to their files (no key derivation), one manifest save, then a session opened through
// unlock_vault as the page would.
struct BenchVault {
  std::string root;
  VaultStore store{""};
  AppState state;

  BenchVault() {
    std::random_device random;
    root = (std::filesystem::temp_directory_path() /
            ("tarnwick-commands-bench-" + std::to_string(random())))
               .string();
    store = VaultStore(root);
    auto manifest = store.create_vault(kUser, kPassphrase);
    if (!manifest) give_up("create_vault: " + manifest.error().display_text());
    int seed = 0;
    for (int p = 0; p < kProjects; ++p) {
      ProjectMeta project;
      project.name = "Project" + std::to_string(p);
      for (int e = 0; e < kEnvironmentsPerProject; ++e) {
        EnvironmentMeta environment;
        environment.name = "env" + std::to_string(e);
        auto data = json::parse(document_text(seed++));
        if (!data) give_up("the generated document does not parse");
        ConfigEntry entry = make_config_entry(project.name, environment.name, std::move(*data));
        environment.property_count = entry.flattened.size();
        auto text = config_entry_text(entry);
        if (!text) give_up("config_entry_text failed");
        auto written = store.write_config_file(project.name, environment.name, *text,
                                               manifest->vault_key, kUser, kPassphrase);
        if (!written) give_up("write_config_file: " + written.error().display_text());
        project.environments.push_back(std::move(environment));
      }
      manifest->projects.push_back(std::move(project));
    }
    if (auto saved = store.save_manifest(*manifest, kPassphrase); !saved) {
      give_up("save_manifest: " + saved.error().display_text());
    }
    unlock_session(state, root);
  }
  ~BenchVault() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // The key of the vault's documents, as the session's manifest carries it.
  Key vault_key() {
    auto lock = state.lock();
    return *decode_vault_key(lock->manifest.vault_key);
  }

  // Project and environment of every document the session's manifest lists, in its order; other
  // benchmarks may have added one by the time a search runs.
  std::vector<std::pair<std::string, std::string>> documents() {
    auto lock = state.lock();
    std::vector<std::pair<std::string, std::string>> out;
    for (const ProjectMeta& project : lock->manifest.projects) {
      for (const EnvironmentMeta& environment : project.environments) {
        out.emplace_back(project.name, environment.name);
      }
    }
    return out;
  }
};

BenchVault& bench_vault() {
  static BenchVault vault;
  return vault;
}

// A vault of its own for one figure: `projects` x `environments` environments, each holding `text`
// (or, with no text, listed in the manifest only), and a session opened on it.
struct SideVault {
  std::string root;
  VaultStore store{""};
  AppState state;
  VaultManifest manifest;

  SideVault(const std::string& name, int projects, int environments, const std::string& text) {
    std::random_device random;
    root = (std::filesystem::temp_directory_path() /
            ("tarnwick-" + name + "-bench-" + std::to_string(random())))
               .string();
    store = VaultStore(root);
    auto created = store.create_vault(kUser, kPassphrase);
    if (!created) give_up("create_vault: " + created.error().display_text());
    manifest = std::move(*created);
    std::optional<ConfigEntry> entry;
    std::string entry_text;
    if (!text.empty()) {
      auto data = json::parse(text);
      if (!data) give_up("the generated document does not parse");
      entry = make_config_entry("", "", std::move(*data));
    }
    for (int p = 0; p < projects; ++p) {
      ProjectMeta project;
      project.name = "Project" + std::to_string(p);
      project.created_at = now();
      for (int e = 0; e < environments; ++e) {
        EnvironmentMeta environment;
        environment.name = "env" + std::to_string(e);
        environment.stored_at = now();
        environment.updated_at = now();
        if (entry) {
          entry->project = project.name;
          entry->environment = environment.name;
          environment.property_count = entry->flattened.size();
          auto written_text = config_entry_text(*entry);
          if (!written_text) give_up("config_entry_text failed");
          auto written = store.write_config_file(project.name, environment.name, *written_text,
                                                 manifest.vault_key, kUser, kPassphrase);
          if (!written) give_up("write_config_file: " + written.error().display_text());
        }
        project.environments.push_back(std::move(environment));
      }
      manifest.projects.push_back(std::move(project));
    }
    if (auto saved = store.save_manifest(manifest, kPassphrase); !saved) {
      give_up("save_manifest: " + saved.error().display_text());
    }
    unlock_session(state, root);
  }
  ~SideVault() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  Key vault_key() const { return *decode_vault_key(manifest.vault_key); }
};

// A document of at least 1 MiB, made of the same sections as the others.
std::string big_document_text() {
  int sections = kSections;
  std::string text = document_text(1, sections);
  while (text.size() < (std::size_t{1} << 20)) {
    sections = sections * 2;
    text = document_text(1, sections);
  }
  return text;
}

// Times `command` (its requests made by `next_request` before each call) against `floor`, and
// reports the ratio, the target and the key derivations of one command call.
template <class NextRequest>
void run_against_floor(benchmark::State& state, const std::string& floor_name, Operation floor,
                       double target, NextRequest next_request) {
  BenchVault& vault = bench_vault();
  Answer answer;
  std::optional<Request> request;
  std::uint64_t derivations = 0;
  PairedRun<2> run(state, {"command", floor_name});
  const std::array<Operation, 2> operations{
      [&] {
        const std::uint64_t before = key_derivation_count();
        const bool known = invoke_handler(vault.state, *request);
        derivations += key_derivation_count() - before;
        return known && answer.ok;
      },
      floor,
  };
  for (auto _ : state) {
    request.emplace(next_request(answer));
    if (!run.round(operations)) {
      std::fprintf(stderr, "command answered: %s\n", answer.text.c_str());
      return;
    }
  }
  run.report_ratio(1, "", target);
  run.report_times();
  state.counters["derivations"] =
      static_cast<double>(derivations) / static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(answer.text.size());
}

bool one_derivation() {
  auto key = derive_key(kPassphrase);
  benchmark::DoNotOptimize(key);
  return key.has_value();
}

// What reading one document costs at least: its file, its key blob, its entry text.
bool read_document(const VaultStore& store, const Key& key, const std::string& project,
                   const std::string& environment, std::size_t& keys) {
  auto path = store.shared_config_path(project, environment);
  if (!path) return false;
  auto text = read_text_file(*path);
  if (!text) return false;
  auto plain = decrypt_with_key(*text, key);
  if (!plain) return false;
  auto entry = parse_config_entry(*plain);
  if (!entry) return false;
  keys += entry->flattened.size();
  benchmark::DoNotOptimize(entry);
  return true;
}

// --- key-derivation-bound
// -------------------------------------------------------------------------

void BM_UnlockVault(benchmark::State& state) {
  BenchVault& vault = bench_vault();
  run_against_floor(state, "derive_key", one_derivation, kDerivationBoundTarget, [&](Answer& a) {
    return make_request("unlock_vault",
                        {{"vaultPath", vault.root},
                         {"username", std::string(kUser)},
                         {"passphrase", std::string(kPassphrase)}},
                        a);
  });
}

void BM_StoreConfig(benchmark::State& state) {
  const std::string content = document_text(9999);
  run_against_floor(state, "derive_key", one_derivation, kDerivationBoundTarget, [&](Answer& a) {
    return make_request(
        "store_config",
        {{"project", "Stored"}, {"environment", "staging"}, {"jsonContent", content}}, a);
  });
}

void BM_UpdateProperty(benchmark::State& state) {
  int value = 0;
  run_against_floor(state, "derive_key", one_derivation, kDerivationBoundTarget, [&](Answer& a) {
    return make_request("update_property",
                        {{"project", "Project0"},
                         {"environment", "env0"},
                         {"propertyKey", "Service7:Port"},
                         {"newValue", std::to_string(++value)}},
                        a);
  });
}

// --- the others
// -----------------------------------------------------------------------------------

void BM_GetConfig(benchmark::State& state) {
  BenchVault& vault = bench_vault();
  const Key key = vault.vault_key();
  std::size_t keys = 0;
  auto floor = [&] { return read_document(vault.store, key, "Project3", "env4", keys); };
  run_against_floor(state, "read_decrypt_parse", floor, kOtherTarget, [&](Answer& a) {
    return make_request("get_config", {{"project", "Project3"}, {"environment", "env4"}}, a);
  });
}

// get_config of a 1 MiB document beside the peer floor's full parse of the same entry (simdjson's
// DOM after OpenSSL's Base64 and AES-GCM), and beside our own loading of it.
void BM_GetConfigBig(benchmark::State& state) {
  static SideVault vault("get-config", 1, 1, big_document_text());
  const Key key = vault.vault_key();
  const std::string path = *vault.store.shared_config_path("Project0", "env0");
  bench::PeerFloor peer;
  std::size_t keys = 0;
  Answer answer;
  std::optional<Request> request;
  PairedRun<3> run(state, {"command", "peer_parse", "read_decrypt_parse"});
  const std::array<Operation, 3> operations{
      [&] { return invoke_handler(vault.state, *request) && answer.ok; },
      [&] { return peer.parse_entry(path, key.data()); },
      [&] { return read_document(vault.store, key, "Project0", "env0", keys); },
  };
  for (auto _ : state) {
    request.emplace(
        make_request("get_config", {{"project", "Project0"}, {"environment", "env0"}}, answer));
    if (!run.round(operations)) {
      std::fprintf(stderr, "command answered: %s\n", answer.text.c_str());
      return;
    }
  }
  run.report_ratio(1, "_peer", kPeerGetConfigTarget);
  run.report_ratio(2, "_own");
  run.report_times();
  state.counters["reply_bytes"] = static_cast<double>(answer.text.size());
}

// --- entries other writers wrote --------------------------------------------------------------

// A tenants document of about `mib` MiB and its entry twice: as our writer writes it, and as
// another writer of the format does, `flattened` in hash order (here a shuffle) and doubles in
// other spellings (1e5, 1.0E+2, 0.10) in `data` and `flattened` alike. Key paths share their first
// sixteen bytes ("Tenants:tenant-0"), as such documents' do.
struct TwoForms {
  std::string own;
  std::string foreign;
  std::size_t document_bytes = 0;
};

TwoForms tenants_entries(std::size_t mib) {
  struct Leaf {
    const char* name;
    int kind;  // 0 string, 1 integer, 2 double 1e5, 3 double 100.0, 4 double 0.1, 5 array, 6 bool
  };
  // In ascending name order, as the format writes an object's members.
  static constexpr Leaf kLeaves[] = {{"enabled", 6}, {"host", 0}, {"limit", 2}, {"port", 1},
                                     {"ratio", 4},   {"tags", 5}, {"weight", 3}};
  const auto own_value = [](int kind, int n) -> std::string {
    switch (kind) {
      case 0:
        return "\"svc-" + std::to_string(n) + ".internal\"";
      case 1:
        return std::to_string(8000 + n % 1000);
      case 2:
        return "100000.0";
      case 3:
        return "100.0";
      case 4:
        return "0.1";
      case 5:
        return "[\"a\",\"b\\\"q\"," + std::to_string(n) + ".5]";
      default:
        return n % 2 ? "true" : "false";
    }
  };
  const auto foreign_value = [&](int kind, int n) -> std::string {
    switch (kind) {
      case 2:
        return "1e5";
      case 3:
        return "1.0E+2";
      case 4:
        return "0.10";
      case 5:
        return "[\"a\",\"b\\\"q\"," + std::to_string(n) + ".50]";
      default:
        return own_value(kind, n);
    }
  };
  std::string data = "{\"Tenants\":{";
  std::string foreign_data = data;
  std::vector<std::string> members;  // "path":value in the foreign spelling
  char name[32];
  int n = 0;
  for (int t = 0; data.size() < (mib << 20); ++t) {
    std::snprintf(name, sizeof name, "tenant-%06d", t);
    const std::string head = std::string(t > 0 ? "," : "") + "\"" + name + "\":{";
    data += head;
    foreign_data += head;
    for (int s = 0; s < 4; ++s) {
      const std::string service = "service-" + std::to_string(s);
      const std::string open = std::string(s > 0 ? "," : "") + "\"" + service + "\":{";
      data += open;
      foreign_data += open;
      for (std::size_t l = 0; l < std::size(kLeaves); ++l, ++n) {
        const std::string key = std::string(l > 0 ? "," : "") + "\"" + kLeaves[l].name + "\":";
        data += key + own_value(kLeaves[l].kind, n);
        const std::string value = foreign_value(kLeaves[l].kind, n);
        foreign_data += key + value;
        members.push_back("\"Tenants:" + std::string(name) + ":" + service + ":" + kLeaves[l].name +
                          "\":" + value);
      }
      data += "}";
      foreign_data += "}";
    }
    data += "}";
    foreign_data += "}";
  }
  data += "}}";
  foreign_data += "}}";

  TwoForms forms;
  forms.document_bytes = data.size();
  auto value = json::parse(data);
  if (!value) give_up("the tenants document does not parse");
  const UtcInstant at = now();
  append_config_entry_text(forms.own, "Project0", "env0", *value, at, at);
  std::mt19937 shuffle(12345);
  std::shuffle(members.begin(), members.end(), shuffle);
  auto& f = forms.foreign;
  f = "{\"project\":\"Project0\",\"environment\":\"env0\",\"data\":" + foreign_data +
      ",\"flattened\":{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) f += ',';
    f += members[i];
  }
  const std::string instant = format_rfc3339(at);
  f += "},\"stored_at\":\"" + instant + "\",\"updated_at\":\"" + instant + "\"}";
  return forms;
}

// get_config of an entry another writer wrote (operation 0) beside the same document in our own
// form (both entries name env0 inside, so their replies must be the same bytes) and beside the
// peer floor's full parse of the foreign entry, at 1, 16 and 100 MiB.
void BM_GetConfigForeign(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const TwoForms forms = tenants_entries(mib);
  SideVault vault("get-config-forms", 1, 2, "");
  for (const auto& [environment, text] :
       {std::pair{"env0", &forms.foreign}, std::pair{"env1", &forms.own}}) {
    auto written = vault.store.write_config_file("Project0", environment, *text,
                                                 vault.manifest.vault_key, kUser, kPassphrase);
    if (!written) give_up("write_config_file: " + written.error().display_text());
  }
  const Key key = vault.vault_key();
  const std::string path = *vault.store.shared_config_path("Project0", "env0");
  bench::PeerFloor peer;
  Answer foreign_answer;
  Answer own_answer;
  std::optional<Request> foreign_request;
  std::optional<Request> own_request;
  PairedRun<3> run(state, {"foreign", "own", "peer_parse"});
  const std::array<Operation, 3> operations{
      [&] { return invoke_handler(vault.state, *foreign_request) && foreign_answer.ok; },
      [&] { return invoke_handler(vault.state, *own_request) && own_answer.ok; },
      [&] { return peer.parse_entry(path, key.data()); },
  };
  const auto fresh_requests = [&] {
    foreign_request.emplace(make_request(
        "get_config", {{"project", "Project0"}, {"environment", "env0"}}, foreign_answer));
    own_request.emplace(
        make_request("get_config", {{"project", "Project0"}, {"environment", "env1"}}, own_answer));
  };
  // One round untimed: the files in the page cache and the peer's parser grown to the entry's size,
  // as they are from a program's second read on. With only a round or two at 100 MiB, the first
  // would otherwise weigh the peer down with its allocations.
  fresh_requests();
  for (const Operation& operation : operations) {
    if (!operation()) {
      state.SkipWithError("the warm-up round failed");
      return;
    }
  }
  for (auto _ : state) {
    fresh_requests();
    if (!run.round(operations)) {
      std::fprintf(stderr, "command answered: %s\n", foreign_answer.text.substr(0, 200).c_str());
      return;
    }
    // Both entries name env0 inside, so the replies are the same bytes.
    if (own_answer.text != foreign_answer.text) {
      state.SkipWithError("the foreign entry's reply differs from our own form's");
      return;
    }
  }
  run.report_ratio(1, "_own", kOtherTarget);
  run.report_ratio(2, "_peer", kPeerGetConfigTarget);
  run.report_times();
  const double document_mib = static_cast<double>(forms.document_bytes) / double(1 << 20);
  state.counters["document_mib"] = document_mib;
  state.counters["reply_bytes"] = static_cast<double>(foreign_answer.text.size());
}

// unlock_vault of a vault listing 3,000 environments beside one listing 10: everything unlock does
// beyond its one key derivation (reading the manifest, the session reply) must stay small.
void BM_UnlockScale(benchmark::State& state) {
  static SideVault small("unlock-small", 1, 10, "");
  static SideVault large("unlock-large", 300, 10, "");
  Answer answer;
  auto unlock = [&](const SideVault& vault) {
    AppState fresh;
    Request request = make_request("unlock_vault",
                                   {{"vaultPath", vault.root},
                                    {"username", std::string(kUser)},
                                    {"passphrase", std::string(kPassphrase)}},
                                   answer);
    return invoke_handler(fresh, request) && answer.ok;
  };
  PairedRun<2> run(state, {"environments_3000", "environments_10"});
  const std::array<Operation, 2> operations{[&] { return unlock(large); },
                                            [&] { return unlock(small); }};
  for (auto _ : state) {
    if (!run.round(operations)) {
      std::fprintf(stderr, "unlock answered: %s\n", answer.text.c_str());
      return;
    }
  }
  run.report_ratio(1, "", kDerivationBoundTarget);
  run.report_times();
}

void BM_SearchConfigs(benchmark::State& state, std::string query) {
  BenchVault& vault = bench_vault();
  const Key key = vault.vault_key();
  std::size_t keys = 0;
  const auto documents = vault.documents();
  std::vector<std::string> paths;
  for (const auto& [project, environment] : documents) {
    paths.push_back(*vault.store.shared_config_path(project, environment));
  }
  std::string needle;
  for (char c : query) needle.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  bench::PeerFloor peer;
  long peer_hits = 0;
  Answer answer;
  std::optional<Request> request;
  PairedRun<3> run(state, {"command", "peer_floor", "read_decrypt_parse_all"});
  const std::array<Operation, 3> operations{
      [&] { return invoke_handler(vault.state, *request) && answer.ok; },
      [&] { return peer.search_all(paths, key.data(), needle, peer_hits); },
      [&] {
        keys = 0;
        for (const auto& [project, environment] : documents) {
          if (!read_document(vault.store, key, project, environment, keys)) return false;
        }
        return true;
      },
  };
  for (auto _ : state) {
    request.emplace(make_request("search_configs", {{"query", query}}, answer));
    if (!run.round(operations)) {
      std::fprintf(stderr, "command answered: %s\n", answer.text.c_str());
      return;
    }
  }
  // The hit count, from the last reply, so the figure says what was searched for.
  if (auto hits = json::parse(answer.text); hits && hits->is_array()) {
    state.counters["hits"] = static_cast<double>(hits->as_array().size());
    if (static_cast<long>(hits->as_array().size()) != peer_hits) {
      state.SkipWithError("the search and the peer floor found different hits");
      return;
    }
  }
  run.report_ratio(1, "_peer", kOtherTarget);
  run.report_ratio(2, "_own", kOtherTarget);
  run.report_times();
  state.counters["key_paths"] = static_cast<double>(keys);
  state.counters["reply_bytes"] = static_cast<double>(answer.text.size());
}

BENCHMARK(BM_UnlockVault)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreConfig)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateProperty)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetConfig)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetConfigBig)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetConfigForeign)
    ->Arg(1)
    ->Arg(16)
    ->Arg(100)
    ->MinTime(4.0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockScale)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchConfigs, host, std::string("HOST"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchConfigs, everything, std::string(""))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchConfigs, nothing, std::string("zzzz"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::bench::run_benchmarks(argc, argv); }
