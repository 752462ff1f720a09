// Commands through invoke_handler, each beside the floor it cannot go below, both timed in the same
// iteration (support/paired.h):
//   unlock_vault, store_config, update_property (vault-key mode)  against one derive_key
//   get_config                                                    against reading, decrypting and
//                                                                 parsing its one document
//   search_configs over 200 environments x 500 properties          against reading, decrypting and
//                                                                 parsing every document once
// The first three must stay within 1.10x of their floor (one key derivation each, so everything
// else they do, file writes and syncs included, must be small beside it), the others within 1.5x.
// "derivations" counts the key derivations of one command call; the floors fix it at 1 and 0.
//
// The requests are built before each timed call, as the shell hands them over already parsed; the
// timed part is invoke_handler alone, reply text included.

#include <benchmark/benchmark.h>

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

constexpr const char* kKeyNames[kKeysPerSection] = {
    "host",     "Port",    "user",   "Timeout", "retries",
    "poolSize", "Enabled", "region", "label",   "connectionString"};

// A document of 50 sections x 10 properties; every section has one "host", so a search for host
// finds 50 key paths per document.
std::string document_text(int seed) {
  std::string text = "{";
  for (int s = 0; s < kSections; ++s) {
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

// The answer of one request.
struct Answer {
  bool ok = false;
  std::string text;
};

Request make_request(std::string command,
                     std::initializer_list<std::pair<std::string_view, std::string>> args,
                     Answer& answer) {
  json::Object object;
  for (const auto& [key, value] : args)
    object.insert_or_assign(std::string(key), json::Value(value));
  Request request;
  request.command = std::move(command);
  request.args = json::Value(std::move(object));
  request.answer = AnswerChannel(
      [&answer](std::string text) {
        answer.ok = true;
        answer.text = std::move(text);
      },
      [&answer](std::string text) {
        answer.ok = false;
        answer.text = std::move(text);
      });
  return request;
}

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "commands_bench: %s\n", what.c_str());
  std::exit(1);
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
    Answer answer;
    Request unlock = make_request("unlock_vault",
                                  {{"vaultPath", root},
                                   {"username", std::string(kUser)},
                                   {"passphrase", std::string(kPassphrase)}},
                                  answer);
    if (!invoke_handler(state, unlock) || !answer.ok) give_up("unlock_vault: " + answer.text);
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

void BM_SearchConfigs(benchmark::State& state, std::string query) {
  BenchVault& vault = bench_vault();
  const Key key = vault.vault_key();
  std::size_t keys = 0;
  const auto documents = vault.documents();
  auto floor = [&] {
    keys = 0;
    for (const auto& [project, environment] : documents) {
      if (!read_document(vault.store, key, project, environment, keys)) return false;
    }
    return true;
  };
  run_against_floor(state, "read_decrypt_parse_all", floor, kOtherTarget, [&](Answer& a) {
    return make_request("search_configs", {{"query", query}}, a);
  });
  state.counters["key_paths"] = static_cast<double>(keys);

  // The hit count, from the last reply, so the figure says what was searched for.
  Answer answer;
  Request request = make_request("search_configs", {{"query", query}}, answer);
  invoke_handler(vault.state, request);
  if (auto hits = json::parse(answer.text); hits && hits->is_array()) {
    state.counters["hits"] = static_cast<double>(hits->as_array().size());
  }
}

BENCHMARK(BM_UnlockVault)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreConfig)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateProperty)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetConfig)->UseManualTime()->Unit(benchmark::kMillisecond);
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
