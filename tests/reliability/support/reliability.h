#pragma once

// Helpers of the reliability tests (besides support/test_support.h: TempDir, snapshots, files):
// requests built as the page sends them, and the command driver run as a child process that a test
// can feed, time, measure and kill. Single-threaded test use only.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "support/test_support.h"

namespace tarnwick {
class AppState;
}

namespace tarnwick::reliability {

// An arguments object of string members (the page sends nothing else), and the driver's line for a
// request.
json::Value args_of(std::initializer_list<std::pair<std::string_view, std::string>> members);
std::string request_line(std::string_view command, const json::Value& args);

// One line of the driver: {"ok":REPLY} or {"err":ERROR}.
struct DriverAnswer {
  bool ok = false;
  json::Value value;  // the reply, or the error value (a string for every error of the program)
  std::string line;   // as printed

  // The error as the page shows it; empty for a success or an error that is not a string.
  std::string error_text() const;
};
std::optional<DriverAnswer> parse_answer(std::string_view line);

// The dispatcher in this process, as the shell calls it: one AppState, one answer per request.
class InProcess {
 public:
  InProcess();
  ~InProcess();
  DriverAnswer call(std::string_view command, const json::Value& args);
  AppState& state() { return *state_; }

 private:
  std::unique_ptr<AppState> state_;
};

#ifdef TARNWICK_BINARY_DIR
// Where the build put the command driver (only the test executables know the build folder).
inline std::string driver_path() {
  return std::string(TARNWICK_BINARY_DIR) + "/tests/tools/tarnwick_command_driver";
}
#endif

// The command driver (`program`) as a child process with its stdin and stdout on pipes, started in
// `work_dir`.
// Writing to a driver that has died does not raise SIGPIPE in the test (it is ignored for the whole
// test process).
class DriverProcess {
 public:
  DriverProcess(const std::string& program, const std::string& work_dir);
  ~DriverProcess();  // closes stdin and reaps the child (killing it if it does not end)
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Sends one request line (a line feed is added). False when the pipe is closed.
  bool send(std::string_view line);
  // The next answer line, waiting until `deadline`; nothing when the deadline passes first or the
  // driver closed its output.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  // send + read_line with a generous deadline; nothing when no answer came.
  std::optional<DriverAnswer> call(std::string_view command, const json::Value& args);

  // SIGKILL and reap.
  void kill_now();
  // Closes stdin and waits for the exit; the raw wait status, or nothing when it had to be killed.
  std::optional<int> finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Resident set size of the child in KiB (VmRSS of /proc/<pid>/status), 0 when unreadable.
  std::uint64_t rss_kib() const;

 private:
  void reap();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace tarnwick::reliability
