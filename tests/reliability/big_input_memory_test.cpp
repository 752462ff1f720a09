// Heap held by the commands that take big inputs, counted at their peak: storing a big document,
// storing one of very many small keys, and setting one property to a big value. Each may hold at
// most eight times its input above what was held before it ran (the session and the request as the
// shell hands it over).
//
// The heap is counted by replacing malloc and free in this test program (operator new ends there
// too), so every byte the command holds is seen. Builds with AddressSanitizer keep its allocator
// and skip the measurement.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "../../bench/support/documents.h"
#include "../../bench/support/requests.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/value.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_COUNTS_HEAP 0
#endif
#endif
#ifndef TARNWICK_COUNTS_HEAP
#define TARNWICK_COUNTS_HEAP 1
#endif

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

#if TARNWICK_COUNTS_HEAP
#include "../../bench/support/counted_heap.h"

void counted_heap::allocated(void* p, std::size_t) {
  const std::size_t held = g_held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}
void counted_heap::freeing(void* p) { g_held.fetch_sub(malloc_usable_size(p)); }
#endif

namespace tarnwick {
namespace {

using bench::Answer;
using bench::make_request;
using bench::many_keys_document;
using bench::settings_document;

constexpr std::size_t kInputBytes = 16u << 20;

// Runs the request and answers the heap it held at its peak above what was held before.
std::size_t peak_of(AppState& state, Request& request, const Answer& answer) {
  const std::size_t base = g_held.load();
  g_peak.store(base);
  EXPECT_TRUE(invoke_handler(state, request));
  const std::size_t peak = g_peak.load() - base;
  EXPECT_TRUE(answer.ok) << request.command << ": " << answer.text.substr(0, 300);
  return peak;
}

TEST(BigInputMemory, StoringOrSettingABigInputHoldsAtMostEightTimesIt) {
  if (!TARNWICK_COUNTS_HEAP) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  testing::TempDir box;
  AppState state;
  Answer answer;
  Request init = make_request(
      "init_vault", {{"vaultPath", box / "vault"}, {"username", "admin"}, {"passphrase", "pw"}},
      answer);
  ASSERT_TRUE(invoke_handler(state, init) && answer.ok) << answer.text;

  struct Case {
    const char* name;
    std::string command;
    std::string project;
    std::string key;    // the property set, for update_property
    std::string input;  // the document, or the new value
  };
  const Case cases[] = {
      {"a document of settings", "store_config", "Settings", "", settings_document(kInputBytes)},
      {"a document of very many small keys", "store_config", "Keys", "",
       many_keys_document(kInputBytes)},
      // Text that is not JSON, which the edit stores as one string: what a pasted blob gives.
      {"a big new value", "update_property", "Small", "db:blob", std::string(kInputBytes, 'v')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answered;
    Request request =
        c.command == "store_config"
            ? make_request(
                  c.command,
                  {{"project", c.project}, {"environment", "prod"}, {"jsonContent", c.input}},
                  answered)
            : make_request(c.command,
                           {{"project", c.project},
                            {"environment", "prod"},
                            {"propertyKey", c.key},
                            {"newValue", c.input}},
                           answered);
    if (c.command == "update_property") {
      Answer stored;
      Request small = make_request("store_config",
                                   {{"project", c.project},
                                    {"environment", "prod"},
                                    {"jsonContent", R"({"db":{"blob":"x","port":5432}})"}},
                                   stored);
      ASSERT_TRUE(invoke_handler(state, small) && stored.ok) << stored.text;
    }
    const std::size_t peak = peak_of(state, request, answered);
    const double ratio = static_cast<double>(peak) / static_cast<double>(c.input.size());
    std::cout << "[ peak     ] " << c.name << ": " << peak << " bytes, " << ratio
              << " times the input\n";
    EXPECT_LE(ratio, 8.0) << peak << " bytes at the peak for an input of " << c.input.size();
  }
}

}  // namespace
}  // namespace tarnwick
