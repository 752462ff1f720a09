// Peak heap of the commands that take or write big inputs, through invoke_handler as the page
// sends them, in vault-key mode: one property edit of a big document (update_property of one leaf,
// and delete_property of one leaf, re-added between iterations), store_config of a big document and
// of a document of millions of small keys, and update_property of a small document with a big new
// value. The counters give the heap held above the idle session with its request built, at the
// call's peak ("peak_bytes"), the size of the big input ("input_bytes": the document's compact
// text, or the new value's text) and their ratio ("peak_per_input_byte"; the goal is at most 8).
//
// Heap is counted by replacing malloc and free in this program: every allocation is seen (values
// and their arenas, maps, texts, the encrypted blob, OpenSSL's buffers).
//
// With EDIT_MEMORY_TRACE=1 in the environment, each measured call also prints to stderr every
// allocation of 4 MiB or more (its size, the heap held after it) and the call stack of the
// allocation that set the high-water mark, as module+offset addresses for addr2line -f -C.

#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/value.h"
#include "support/counted_heap.h"
#include "support/documents.h"
#include "support/requests.h"

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

// The trace (EDIT_MEMORY_TRACE=1): kept in fixed storage, since it is filled from inside malloc.
constexpr std::size_t kTraceFrames = 40;
constexpr std::size_t kBigAllocation = 4u << 20;
constexpr std::size_t kMaxBig = 64;
std::atomic<bool> g_tracing{false};
void* g_peak_stack[kTraceFrames];
int g_peak_depth = 0;
std::size_t g_peak_traced = 0;  // the high-water mark when g_peak_stack was taken
constexpr int kBigFrames = 10;
struct BigAllocation {
  std::size_t size;
  std::size_t held_after;
  void* stack[kBigFrames];
  int depth;
};
BigAllocation g_big[kMaxBig];
std::size_t g_big_count = 0;

void trace_allocation(std::size_t size, std::size_t now) {
  g_tracing = false;  // backtrace() may allocate itself
  if (size >= kBigAllocation && g_big_count < kMaxBig) {
    BigAllocation& big = g_big[g_big_count++];
    big.size = size;
    big.held_after = now;
    big.depth = backtrace(big.stack, kBigFrames);
  }
  // A new stack only once the mark has moved by 1 MiB, so that tracing stays affordable.
  if (now > g_peak_traced + (1u << 20)) {
    g_peak_depth = backtrace(g_peak_stack, static_cast<int>(kTraceFrames));
    g_peak_traced = now;
  }
  g_tracing = true;
}

}  // namespace

void counted_heap::allocated(void* p, std::size_t size) {
  const std::size_t usable = malloc_usable_size(p);
  const std::size_t now = g_current.fetch_add(usable) + usable;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  if (g_tracing && (now > peak || size >= kBigAllocation)) trace_allocation(size, now);
}

void counted_heap::freeing(void* p) { g_current.fetch_sub(malloc_usable_size(p)); }

namespace tarnwick {
namespace {

constexpr std::string_view kUser = "admin";
constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr std::size_t kDocumentBytes = 50u << 20;

using bench::Answer;
using bench::make_request;
using bench::many_keys_document;
using bench::settings_document;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "edit_memory_bench: %s\n", what.substr(0, 300).c_str());
  std::exit(1);
}

// A vault of its own in a temporary folder, with its admin's session open.
struct BenchVault {
  std::string root;
  AppState state;

  BenchVault() {
    std::random_device random;
    root = (std::filesystem::temp_directory_path() /
            ("tarnwick-edit-memory-bench-" + std::to_string(random())))
               .string();
    run("init_vault", {{"vaultPath", root},
                       {"username", std::string(kUser)},
                       {"passphrase", std::string(kPassphrase)}});
  }
  ~BenchVault() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void run(const char* command,
           std::initializer_list<std::pair<std::string_view, std::string>> args) {
    Answer answer;
    Request request = make_request(command, args, answer);
    if (!invoke_handler(state, request) || !answer.ok) {
      give_up(std::string(command) + ": " + answer.text);
    }
  }
  void store(const char* project, const std::string& content) {
    run("store_config", {{"project", project}, {"environment", "prod"}, {"jsonContent", content}});
  }
};

// The vault of the edits: a big document stored once.
struct EditVault : BenchVault {
  std::size_t document_bytes = 0;

  EditVault() {
    std::string content = settings_document(kDocumentBytes);
    document_bytes = content.size();
    store("Big", content);
  }
};

EditVault& edit_vault() {
  static EditVault vault;
  return vault;
}

// Runs `command` with `args` on `vault` and records the heap it held above what was held before it
// (the session and the request built). `between`, when set, runs before every call, untimed.
void measure(benchmark::State& state, BenchVault& vault, const char* command,
             std::initializer_list<std::pair<std::string_view, std::string>> args,
             std::size_t input_bytes, const std::function<void()>& between = {}) {
  std::size_t peak = 0;
  for (auto _ : state) {
    if (between) {
      state.PauseTiming();
      between();
      state.ResumeTiming();
    }
    Answer answer;
    Request request = make_request(command, args, answer);
    const std::size_t base = g_current.load();
    g_peak.store(base);
    const bool trace = std::getenv("EDIT_MEMORY_TRACE") != nullptr;
    if (trace) {
      void* warm[1];
      backtrace(warm, 1);  // loads the unwinder before the first traced allocation
      g_big_count = 0;
      g_peak_traced = base;
      g_peak_depth = 0;
      g_tracing = true;
    }
    const bool handled = invoke_handler(vault.state, request);
    g_tracing = false;
    peak = std::max(peak, g_peak.load() - base);
    if (trace) {
      std::fprintf(stderr, "%s: peak %zu bytes above the session\n", command, g_peak.load() - base);
      for (std::size_t i = 0; i < g_big_count; ++i) {
        std::fprintf(stderr, "  allocation %zu bytes, held after it %zu\n", g_big[i].size,
                     g_big[i].held_after - base);
        backtrace_symbols_fd(g_big[i].stack + 2, g_big[i].depth - 2, STDERR_FILENO);
      }
      std::fprintf(stderr, "  stack at the mark (%zu):\n", g_peak_traced - base);
      backtrace_symbols_fd(g_peak_stack, g_peak_depth, STDERR_FILENO);
    }
    if (!handled || !answer.ok) give_up(std::string(command) + ": " + answer.text);
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["input_bytes"] = static_cast<double>(input_bytes);
  state.counters["peak_per_input_byte"] =
      static_cast<double>(peak) / static_cast<double>(input_bytes);
}

void BM_UpdatePropertyPeak(benchmark::State& state) {
  EditVault& vault = edit_vault();
  measure(state, vault, "update_property",
          {{"project", "Big"},
           {"environment", "prod"},
           {"propertyKey", "section7:key1"},
           {"newValue", "4242"}},
          vault.document_bytes);
}

void BM_DeletePropertyPeak(benchmark::State& state) {
  EditVault& vault = edit_vault();
  // The leaf goes back between calls, so that every call deletes it.
  measure(state, vault, "delete_property",
          {{"project", "Big"}, {"environment", "prod"}, {"propertyKey", "section7:key1"}},
          vault.document_bytes, [&vault] {
            vault.run("update_property", {{"project", "Big"},
                                          {"environment", "prod"},
                                          {"propertyKey", "section7:key1"},
                                          {"newValue", "701"}});
          });
}

constexpr std::size_t kBigInputBytes = 100u << 20;

void BM_StoreConfigPeak(benchmark::State& state) {
  BenchVault vault;
  const std::string content = settings_document(kBigInputBytes);
  measure(state, vault, "store_config",
          {{"project", "Big"}, {"environment", "prod"}, {"jsonContent", content}}, content.size());
}

void BM_StoreManyKeysPeak(benchmark::State& state) {
  BenchVault vault;
  const std::string content = many_keys_document(110u << 20);
  measure(state, vault, "store_config",
          {{"project", "Keys"}, {"environment", "prod"}, {"jsonContent", content}}, content.size());
}

void BM_UpdatePropertyBigValuePeak(benchmark::State& state) {
  BenchVault vault;
  // Text that is not JSON, which the edit stores as one string: what a pasted blob gives.
  const std::string value(kBigInputBytes, 'v');
  // The document is small again before every call, so that each call brings the big value in.
  measure(state, vault, "update_property",
          {{"project", "Small"},
           {"environment", "prod"},
           {"propertyKey", "db:blob"},
           {"newValue", value}},
          value.size(), [&vault] { vault.store("Small", R"({"db":{"blob":"x","port":5432}})"); });
}

BENCHMARK(BM_UpdatePropertyPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletePropertyPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreConfigPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreManyKeysPeak)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdatePropertyBigValuePeak)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
