// Search over a vault of 200 environments x 500 properties (100,000 key paths) in vault-key mode,
// against its floor: reading, decrypting and parsing each document once and nothing else. The
// difference is what the search itself costs (lower-casing and matching the key paths, copying
// the hits); the search must run no key derivation and parse each document once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "vault/crypto.h"
#include "vault/files.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

constexpr int kProjects = 20;
constexpr int kEnvironmentsPerProject = 10;
constexpr int kSections = 50;
constexpr int kKeysPerSection = 10;  // 500 properties per document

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

// One vault, built once for the whole run in a temporary folder (removed at exit). Documents are
// written straight through write_config_file, so building it derives no key.
struct BenchVault {
  std::string root;
  VaultStore store{""};
  VaultManifest manifest;

  BenchVault() {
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
    for (int p = 0; p < kProjects; ++p) {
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

BenchVault& bench_vault() {
  static BenchVault vault;
  return vault;
}

void run_search(benchmark::State& state, const char* query) {
  BenchVault& vault = bench_vault();
  const auto derivations = key_derivation_count();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto result = vault.store.search_configs(query, "admin", "bench-pass", vault.manifest);
    if (!result) {
      state.SkipWithError("search failed");
      return;
    }
    hits = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["derivations"] = static_cast<double>(key_derivation_count() - derivations);
}

void BM_SearchHost(benchmark::State& state) { run_search(state, "HOST"); }
void BM_SearchEverything(benchmark::State& state) { run_search(state, ""); }
void BM_SearchNothing(benchmark::State& state) { run_search(state, "zzzz"); }

// What no search can avoid: read, decrypt and parse every document once.
void BM_Floor(benchmark::State& state) {
  BenchVault& vault = bench_vault();
  const auto key = *decode_vault_key(vault.manifest.vault_key);
  std::size_t keys = 0;
  for (auto _ : state) {
    keys = 0;
    for (const ProjectMeta& project : vault.manifest.projects) {
      for (const EnvironmentMeta& environment : project.environments) {
        auto path = vault.store.shared_config_path(project.name, environment.name);
        auto text = read_text_file(*path);
        auto plain = decrypt_with_key(*text, key);
        auto entry = parse_config_entry(*plain);
        if (!entry) {
          state.SkipWithError("floor failed");
          return;
        }
        keys += entry->flattened.size();
        benchmark::DoNotOptimize(entry);
      }
    }
  }
  state.counters["keys"] = static_cast<double>(keys);
}

// On a shared machine the fastest repetition is the steadiest figure: run with
// --benchmark_repetitions=N and read the "_min" rows.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SearchHost)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SearchNothing)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_SearchEverything)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
