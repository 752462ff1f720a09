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

void count_allocation(void* p) {
  const std::size_t held = g_held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}
void count_free(void* p) {
  if (p != nullptr) g_held.fetch_sub(malloc_usable_size(p));
}

}  // namespace

#if TARNWICK_COUNTS_HEAP
// The C allocator itself, forwarding to glibc's own entry points.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  if (p != nullptr) count_allocation(p);
  return p;
}
void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  if (p != nullptr) count_allocation(p);
  return p;
}
void* realloc(void* old, std::size_t size) {
  count_free(old);
  void* p = __libc_realloc(old, size);
  if (p != nullptr) {
    count_allocation(p);
  } else if (old != nullptr && size != 0) {
    g_held.fetch_add(malloc_usable_size(old));  // the old block stays
  }
  return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p != nullptr) count_allocation(p);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) {
  count_free(p);
  __libc_free(p);
}
}
#endif

namespace tarnwick {
namespace {

constexpr std::size_t kInputBytes = 16u << 20;

struct Answered {
  bool ok = false;
  std::string text;
};

Request request_of(std::string command,
                   std::initializer_list<std::pair<std::string_view, std::string>> args,
                   Answered& answer) {
  json::Object object;
  for (const auto& [key, value] : args) object.insert_or_assign(std::string(key), value);
  Request request;
  request.command = std::move(command);
  request.args = json::Value(std::move(object));
  request.answer = AnswerChannel(
      [&answer](std::string text) {
        answer.ok = true;
        answer.text = std::move(text);
      },
      [&answer](std::string text) { answer.text = std::move(text); });
  return request;
}

// Runs the request and answers the heap it held at its peak above what was held before.
std::size_t peak_of(AppState& state, Request& request, Answered& answer) {
  const std::size_t base = g_held.load();
  g_peak.store(base);
  EXPECT_TRUE(invoke_handler(state, request));
  const std::size_t peak = g_peak.load() - base;
  EXPECT_TRUE(answer.ok) << request.command << ": " << answer.text.substr(0, 300);
  return peak;
}

// Sections of 100 members of mixed kinds, the way settings look.
std::string settings_document(std::size_t bytes) {
  std::string text = "{";
  for (int s = 0; text.size() < bytes; ++s) {
    if (s > 0) text += ",";
    text += "\"section" + std::to_string(s) + "\":{";
    for (int k = 0; k < 100; ++k) {
      if (k > 0) text += ",";
      text += "\"key" + std::to_string(k) + "\":";
      const std::string n = std::to_string(s * 100 + k);
      text += k % 4 == 0   ? "\"value-" + n + "\""
              : k % 4 == 1 ? n
              : k % 4 == 2 ? "true"
                           : "[1,\"x\"]";
    }
    text += "}";
  }
  return text + "}";
}

// One object of small members: a flattened form as large as the document.
std::string many_keys_document(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    const std::string n = std::to_string(i);
    text += "\"key" + n + "\":" + n;
  }
  return text + "}";
}

TEST(BigInputMemory, StoringOrSettingABigInputHoldsAtMostEightTimesIt) {
  if (!TARNWICK_COUNTS_HEAP) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  testing::TempDir box;
  AppState state;
  Answered answer;
  Request init = request_of(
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
    Answered answered;
    Request request =
        c.command == "store_config"
            ? request_of(
                  c.command,
                  {{"project", c.project}, {"environment", "prod"}, {"jsonContent", c.input}},
                  answered)
            : request_of(c.command,
                         {{"project", c.project},
                          {"environment", "prod"},
                          {"propertyKey", c.key},
                          {"newValue", c.input}},
                         answered);
    if (c.command == "update_property") {
      Answered stored;
      Request small = request_of("store_config",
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
