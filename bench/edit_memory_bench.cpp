// Peak heap of one property edit of a big document, through invoke_handler as the page sends it:
// update_property of one leaf, and delete_property of one leaf (re-added between iterations),
// in vault-key mode. The counters give the heap held above the idle session at the call's peak
// ("peak_bytes"), the document's compact text size ("document_bytes") and their ratio
// ("peak_per_document_byte"; the goal is at most 8).
//
// Heap is counted by replacing the global operator new/delete of this program: it sees every C++
// allocation (values, maps, texts, the encrypted blob), not OpenSSL's own small buffers.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/value.h"
#include "support/requests.h"

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  g_current.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace tarnwick {
namespace {

constexpr std::string_view kUser = "admin";
constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr std::size_t kDocumentBytes = 50u << 20;

using bench::Answer;
using bench::make_request;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "edit_memory_bench: %s\n", what.substr(0, 300).c_str());
  std::exit(1);
}

// About `bytes` of compact JSON: sections of 100 members of mixed kinds, the way settings look.
std::string big_document(std::size_t bytes) {
  std::string text = "{";
  for (int s = 0; text.size() < bytes; ++s) {
    if (s > 0) text += ",";
    text += "\"section" + std::to_string(s) + "\":{";
    for (int k = 0; k < 100; ++k) {
      if (k > 0) text += ",";
      text += "\"key" + std::to_string(k) + "\":";
      switch (k % 4) {
        case 0:
          text += "\"value-" + std::to_string(s * 100 + k) + "\"";
          break;
        case 1:
          text += std::to_string(s * 100 + k);
          break;
        case 2:
          text += "true";
          break;
        default:
          text += "[1,\"x\"]";
      }
    }
    text += "}";
  }
  return text + "}";
}

struct EditVault {
  std::string root;
  AppState state;
  std::size_t document_bytes = 0;

  EditVault() {
    std::random_device random;
    root = (std::filesystem::temp_directory_path() /
            ("tarnwick-edit-memory-bench-" + std::to_string(random())))
               .string();
    Answer answer;
    Request init = make_request("init_vault",
                                {{"vaultPath", root},
                                 {"username", std::string(kUser)},
                                 {"passphrase", std::string(kPassphrase)}},
                                answer);
    if (!invoke_handler(state, init) || !answer.ok) give_up("init_vault: " + answer.text);
    std::string content = big_document(kDocumentBytes);
    document_bytes = content.size();
    Request store = make_request(
        "store_config", {{"project", "Big"}, {"environment", "prod"}, {"jsonContent", content}},
        answer);
    if (!invoke_handler(state, store) || !answer.ok) give_up("store_config: " + answer.text);
  }
  ~EditVault() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

EditVault& edit_vault() {
  static EditVault vault;
  return vault;
}

// Runs `command` with `args` and records the heap it held above what was held before it.
void measure(benchmark::State& state, const char* command,
             std::initializer_list<std::pair<std::string_view, std::string>> args,
             const char* restore_value) {
  EditVault& vault = edit_vault();
  std::size_t peak = 0;
  for (auto _ : state) {
    Answer answer;
    Request request = make_request(command, args, answer);
    const std::size_t base = g_current.load();
    g_peak.store(base);
    const bool handled = invoke_handler(vault.state, request);
    peak = std::max(peak, g_peak.load() - base);
    if (!handled || !answer.ok) give_up(std::string(command) + ": " + answer.text);
    state.PauseTiming();
    // The reply text is the caller's: dropped before the next call, like the shell drops it.
    answer = Answer();
    if (restore_value != nullptr) {
      Request put = make_request("update_property",
                                 {{"project", "Big"},
                                  {"environment", "prod"},
                                  {"propertyKey", "section7:key1"},
                                  {"newValue", restore_value}},
                                 answer);
      invoke_handler(vault.state, put);
    }
    state.ResumeTiming();
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["document_bytes"] = static_cast<double>(vault.document_bytes);
  state.counters["peak_per_document_byte"] =
      static_cast<double>(peak) / static_cast<double>(vault.document_bytes);
}

void BM_UpdatePropertyPeak(benchmark::State& state) {
  measure(state, "update_property",
          {{"project", "Big"},
           {"environment", "prod"},
           {"propertyKey", "section7:key1"},
           {"newValue", "4242"}},
          nullptr);
}

void BM_DeletePropertyPeak(benchmark::State& state) {
  measure(state, "delete_property",
          {{"project", "Big"}, {"environment", "prod"}, {"propertyKey", "section7:key1"}}, "701");
}

BENCHMARK(BM_UpdatePropertyPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletePropertyPeak)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
