/*
 * Test support that runs commands two ways: InProcess hands each request straight to the
 * dispatcher on an AppState it owns, while DriverProcess starts the driver program as a child and
 * exchanges one JSON line per request and answer over two pipes. Both produce a DriverAnswer
 * holding the success flag, the raw line and the parsed value. A DriverProcess is used in order:
 * construct it, call it repeatedly, then finish it, which closes the child's input and waits for
 * the exit status; the destructor finishes any child still running.
 */
#include "reliability/support/reliability.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick::reliability {
namespace fs = std::filesystem;

// Every value becomes a JSON string, so numbers are sent as text such as "42"; a repeated key
// keeps its last value.
json::Value args_of(std::initializer_list<std::pair<std::string_view, std::string>> members) {
  json::Object object;
  for (const auto& [key, value] : members) {
    object.insert_or_assign(std::string(key), json::Value(value));
  }
  return json::Value(std::move(object));
}

// Builds an object of the form {"cmd":…,"args":…}; send appends the newline.
std::string request_line(std::string_view command, const json::Value& args) {
  json::Writer out;
  out.begin_object().key("cmd").string(command).key("args").value(args).end_object();
  return out.take();
}

// Empty for a success or for an error whose value is not a string.
std::string DriverAnswer::error_text() const {
  if (ok || !value.is_string()) return {};
  return value.as_string();
}

// "ok" is looked up first, so a line carrying both keys counts as a success. A line with neither
// key, or that is not a JSON object, gives nullopt.
std::optional<DriverAnswer> parse_answer(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  DriverAnswer answer;
  answer.line = std::string(line);
  if (const json::Value* ok = parsed->find("ok")) {
    answer.ok = true;
    answer.value = *ok;
  } else if (const json::Value* err = parsed->find("err")) {
    answer.value = *err;
  } else {
    return std::nullopt;
  }
  return answer;
}

InProcess::InProcess() : state_(std::make_unique<AppState>()) {}
InProcess::~InProcess() = default;

DriverAnswer InProcess::call(std::string_view command, const json::Value& args) {
  Request request;
  request.command = std::string(command);
  request.args = args;
  DriverAnswer answer;
  int answers = 0;
  // The first callback receives a success and the second an error; both count, so exactly one
  // answer per request is expected.
  request.answer = AnswerChannel(
      [&](std::string text) {
        ++answers;
        answer.ok = true;
        answer.line = std::move(text);
      },
      [&](std::string text) {
        ++answers;
        answer.line = std::move(text);
      });
  // When no handler matches, the not-found text is quoted as a JSON string and recorded as an
  // error answer.
  if (!invoke_handler(*state_, request)) {
    answer.line = json::quote(command_not_found_text(command));
    ++answers;
  }
  EXPECT_EQ(answers, 1) << command;
  if (auto value = json::parse(answer.line)) {
    answer.value = std::move(*value);
  } else {
    ADD_FAILURE() << command << " answered text that is not JSON: " << answer.line;
  }
  return answer;
}

DriverProcess::DriverProcess(const std::string& program, const std::string& work_dir) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return;
  }
  // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the new descriptor, so only stdin and stdout survive the exec.
    // Exit code 126 means setup failed, and 127 means exec failed.
    if (::dup2(in_pipe[0], STDIN_FILENO) < 0 || ::dup2(out_pipe[1], STDOUT_FILENO) < 0) _exit(126);
    if (::chdir(work_dir.c_str()) != 0) _exit(126);
    ::execv(program.c_str(), argv);
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // If the fork failed, the other two pipe ends are closed as well, and pid_ and both descriptors
  // are left as they were.
  if (pid < 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return;
  }
  pid_ = pid;
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
}

DriverProcess::~DriverProcess() {
  // Waits up to ten seconds and then kills the child. from_child_ is closed here because finish
  // leaves it open.
  if (pid_ > 0) finish(std::chrono::seconds(10));
  if (from_child_ >= 0) ::close(from_child_);
}

// Loops over partial writes and retries after EINTR.
bool DriverProcess::send(std::string_view line) {
  if (to_child_ < 0) return false;
  std::string data(line);
  data.push_back('\n');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(to_child_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Bytes past the first newline stay in pending_ for the next call. After end of file, lines
// already buffered are still returned, but a trailing partial line never is.
std::optional<std::string> DriverProcess::read_line(
    std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (from_child_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd pfd{from_child_, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      // Poll rounds down to whole milliseconds: one more pass returns at the deadline.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      continue;
    }
    char buffer[65536];
    const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file. The descriptor is closed and the loop goes on to drain pending_.
    if (n <= 0) {
      ::close(from_child_);
      from_child_ = -1;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<DriverAnswer> DriverProcess::call(std::string_view command, const json::Value& args) {
  if (!send(request_line(command, args))) return std::nullopt;
  auto line = read_line(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  if (!line) return std::nullopt;
  return parse_answer(*line);
}

// Closes stdin first so a child waiting for input can exit before the blocking wait.
void DriverProcess::reap() {
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

void DriverProcess::kill_now() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  reap();
}

// Polls every 2 ms until the deadline and returns the raw wait status. If the child is still
// running at the deadline, it is killed and nullopt is returned.
std::optional<int> DriverProcess::finish(std::chrono::milliseconds timeout) {
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_now();
      return std::nullopt;
    }
    ::usleep(2000);
  }
}

std::uint64_t DriverProcess::rss_kib() const {
  if (pid_ <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // strtoull skips the spaces after "VmRSS:" and stops at " kB", so a line "VmRSS:   1234 kB"
    // yields 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace tarnwick::reliability
