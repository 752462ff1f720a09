#pragma once

// What every test folder shares: a temporary folder of the test's own, direct file access behind
// the program's back, snapshots of a file tree, clocks that answer known instants, and
// ASSERT_OK/EXPECT_OK for Result values, which print the error's text when the result holds one.
// Single-threaded test use only.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vault/clock.h"

namespace tarnwick::testing {

// A new folder under the system temp dir; removed with everything in it on destruction, folders
// the test left without write permission included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Direct file access for arranging and inspecting files behind the program's back. read_file
// answers "" for a file that cannot be read; write_file replaces the whole file and fails the test
// when it cannot.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);  // symbolic links count, dangling ones too
bool is_dir(const std::string& path);

// Special files where a regular one is expected: a FIFO at `fifo` and a bound Unix socket at
// `socket` (the test closes the returned descriptor). Fails the test when either cannot be made.
int make_fifo_and_socket(const std::string& fifo, const std::string& socket);

// Every entry under `root` (symbolic links not followed): relative path -> file content, "<dir>"
// for a folder, "<link>" plus the target for a link. Comparing two snapshots shows exactly what an
// operation changed on disk; a missing root is an empty snapshot.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& root);
// The relative paths of a snapshot, for readable expectations.
std::vector<std::string> paths_of(const Snapshot& snap);
// A readable list of what differs ("+ path", "- path", "~ path"), empty when both are equal.
std::string describe_difference(const Snapshot& before, const Snapshot& after);

// Every reading of the clock answers the same instant, so replies can be compared whole.
// 2026-03-01T09:15:00.250Z.
inline constexpr UtcInstant kFixedTime{1772356500, 250'000'000};
class FixedClock {
 public:
  FixedClock() : override_([] { return kFixedTime; }) {}

 private:
  ScopedClockOverride override_;
};

// A clock that moves forward one millisecond at every reading, from a fixed start, so tests can
// tell the readings apart and check their order.
class TickingClock {
 public:
  TickingClock();
  // The instant that the n-th reading (from 0) returns.
  static UtcInstant reading(std::uint64_t n);
  std::uint64_t readings() const { return *count_; }

 private:
  std::shared_ptr<std::uint64_t> count_;
  ScopedClockOverride override_;
};

// The text of an error value for a failure message: its own printing, else its to_string().
template <class E>
std::string error_text(const E& error) {
  if constexpr (requires(std::ostream & out) { out << error; }) {
    std::ostringstream out;
    out << error;
    return out.str();
  } else if constexpr (requires { error.to_string(); }) {
    return error.to_string();
  } else {
    return ::testing::PrintToString(error);
  }
}

// The predicate behind ASSERT_OK/EXPECT_OK: success when `result` holds a value.
template <class R>
::testing::AssertionResult IsOk(const char* expression, const R& result) {
  if (result.has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << expression << " failed: " << ::tarnwick::testing::error_text(result.error());
}

}  // namespace tarnwick::testing

// The result of `expr` (a std::expected) holds a value; otherwise the failure names the expression
// and prints the error's text.
#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::tarnwick::testing::IsOk, expr)
#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::tarnwick::testing::IsOk, expr)
