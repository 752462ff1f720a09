// Search over vaults of 200 and 2,000 environments x 500 properties (100,000 and 1,000,000 key
// paths) in vault-key mode, run as search_configs runs it (every hit written into the reply as it
// is found, VaultStore::write_search_hits into a SearchHitsWriter), beside the peer floor
// (support/peer_floor.h): the same files read with OpenSSL's Base64 and AES-256-GCM and walked with
// simdjson On-Demand, keys lowered and matched the same way, hit counts checked equal. Both are
// timed in the same iterations (support/paired.h). The search must run no key derivation.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "support/paired.h"
#include "support/peer_floor.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/replies.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

constexpr int kEnvironmentsPerProject = 10;
constexpr int kSections = 50;
constexpr int kKeysPerSection = 10;  // 500 properties per document
constexpr double kTarget = 1.5;

// Section s of a document: host, port, user, timeout... each section holds one "host".
constexpr const char* kKeyNames[kKeysPerSection] = {
    "host",     "Port",    "user",   "Timeout", "retries",
    "poolSize", "Enabled", "region", "label",   "connectionString"};

std::string document_text(int seed) {
  // Built with append only: g++ 12 at -O3 warns falsely (-Wrestrict) on chains of operator+.
  std::string text = "{";
  for (int s = 0; s < kSections; ++s) {
    if (s > 0) text.append(",");
    text.append("\"Service").append(std::to_string(s)).append("\":{");
    for (int k = 0; k < kKeysPerSection; ++k) {
      if (k > 0) text.append(",");
      text.append("\"").append(kKeyNames[k]).append("\":");
      const int n = seed * 1000 + s * 10 + k;
      if (k % 3 == 0) {
        text.append("\"value-").append(std::to_string(n)).append("\"");
      } else if (k % 3 == 1) {
        text.append(std::to_string(n));
      } else {
        text.append(k % 2 == 0 ? "true" : "[1,2,3]");
      }
    }
    text.append("}");
  }
  text.append("}");
  return text;
}

// One vault of `projects` x 10 environments, built on first use in a temporary folder (removed at
// exit). Documents are written straight through write_config_file, so building it derives no key.
struct BenchVault {
  std::string root;
  VaultStore store{""};
  VaultManifest manifest;

  explicit BenchVault(int projects) {
    std::random_device random;
    root = (std::filesystem::temp_directory_path() / ("tarnwick-bench-" + std::to_string(random())))
               .string();
    store = VaultStore(root);
    auto created = store.create_vault("admin", "bench-pass");
    if (!created) {
      std::fprintf(stderr, "create_vault: %s\n", created.error().display_text().c_str());
      std::exit(1);
    }
    manifest = std::move(*created);
    int seed = 0;
    for (int p = 0; p < projects; ++p) {
      ProjectMeta project;
      project.name = "Project" + std::to_string(p);
      for (int e = 0; e < kEnvironmentsPerProject; ++e) {
        EnvironmentMeta environment;
        environment.name = "env" + std::to_string(e);
        auto data = json::parse(document_text(seed++));
        ConfigEntry entry = make_config_entry(project.name, environment.name, std::move(*data));
        environment.property_count = entry.flattened.size();
        auto text = config_entry_text(entry);
        auto written = store.write_config_file(project.name, environment.name, *text,
                                               manifest.vault_key, "admin", "bench-pass");
        if (!text || !written) {
          std::fprintf(stderr, "cannot write the bench vault\n");
          std::exit(1);
        }
        project.environments.push_back(std::move(environment));
      }
      manifest.projects.push_back(std::move(project));
    }
  }
  ~BenchVault() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// 20 projects: 200 documents, 100,000 key paths; 200 projects: 1,000,000.
BenchVault& bench_vault(int key_paths) {
  static std::unique_ptr<BenchVault> small;
  static std::unique_ptr<BenchVault> large;
  auto& vault = key_paths <= 100'000 ? small : large;
  if (!vault) vault = std::make_unique<BenchVault>(key_paths / (kEnvironmentsPerProject * 500));
  return *vault;
}

void run_search(benchmark::State& state, const char* query, std::string_view needle) {
  BenchVault& vault = bench_vault(static_cast<int>(state.range(0)));
  const Key key = *decode_vault_key(vault.manifest.vault_key);
  std::vector<std::string> paths;
  for (const ProjectMeta& project : vault.manifest.projects) {
    for (const EnvironmentMeta& environment : project.environments) {
      paths.push_back(*vault.store.shared_config_path(project.name, environment.name));
    }
  }
  bench::PeerFloor peer;
  const auto derivations = key_derivation_count();
  std::size_t hits = 0;
  long peer_hits = 0;
  bench::PairedRun<2> run(state, {"search", "peer_floor"});
  const std::array<bench::Operation, 2> operations{
      [&] {
        // As the command runs it: every hit written into the reply as it is found.
        SearchHitsWriter reply;
        auto searched =
            vault.store.write_search_hits(query, "admin", "bench-pass", vault.manifest, reply);
        if (!searched) return false;
        hits = reply.hits();
        std::string text = reply.take();
        benchmark::DoNotOptimize(text);
        return true;
      },
      [&] { return peer.search_all(paths, key.data(), needle, peer_hits); },
  };
  for (auto _ : state) {
    if (!run.round(operations)) return;
  }
  if (static_cast<long>(hits) != peer_hits) {
    state.SkipWithError("the search and the peer floor found different hits");
    return;
  }
  run.report_ratio(1, "", kTarget);
  run.report_times();
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["derivations"] = static_cast<double>(key_derivation_count() - derivations);
}

void BM_SearchHost(benchmark::State& state) { run_search(state, "HOST", "host"); }
void BM_SearchEverything(benchmark::State& state) { run_search(state, "", ""); }
void BM_SearchNothing(benchmark::State& state) { run_search(state, "zzzz", "zzzz"); }

BENCHMARK(BM_SearchHost)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNothing)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEverything)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::bench::run_benchmarks(argc, argv); }
