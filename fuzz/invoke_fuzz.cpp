// Arbitrary command names and arguments against an open vault in a temporary folder: the
// dispatcher must answer every request it handles exactly once and never crash.
//
// Input: the command name, a line feed, then the arguments. Arguments that parse as JSON are sent
// as they are; "#bytes" sends a raw-bytes payload; any other text is sent as the value of every
// argument key, so each command gets string arguments to chew on. Every vaultPath is mapped into
// the temporary folder, so no input can make the fuzzer write elsewhere.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/reader.h"

namespace {

using tarnwick::json::Value;

struct World {
  std::string root;
  std::string vault;
  tarnwick::AppState state;
  std::optional<tarnwick::Session> opened;  // the session as first opened, restored per input

  World() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    vault = root + "/v0";
    tarnwick::Request init{"init_vault",
                           Value(tarnwick::json::Object{{"vaultPath", Value(vault)},
                                                        {"username", Value("admin")},
                                                        {"passphrase", Value("admin-pass")}}),
                           {}};
    if (!tarnwick::invoke_handler(state, init)) std::abort();
    auto lock = state.lock();
    if (!lock) std::abort();
    opened = *lock.session();
  }

  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void restore() {
    auto lock = state.lock();
    lock.session() = opened;
  }
};

World& world() {
  static World* w = [] {
    auto* made = new World();
    std::atexit([] { delete &world(); });
    return made;
  }();
  return *w;
}

constexpr std::string_view kKeys[] = {
    "vaultPath", "username", "passphrase", "project", "environment", "jsonContent",  "propertyKey",
    "newValue",  "oldName",  "newName",    "query",   "role",        "newPassphrase"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  w.restore();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  tarnwick::Request request;
  request.command = std::string(input.substr(0, newline));
  const std::string_view rest =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  if (rest == "#bytes") {
    request.args = tarnwick::RawBytes{{data, data + size}};
  } else if (auto parsed = tarnwick::json::parse(rest)) {
    request.args = std::move(*parsed);
  } else {
    tarnwick::json::Object args;
    for (std::string_view key : kKeys) args.emplace(std::string(key), Value(rest));
    request.args = Value(std::move(args));
  }

  if (auto* args = std::get_if<Value>(&request.args); args && args->is_object()) {
    if (Value* path = args->find("vaultPath"); path && path->is_string()) {
      const std::size_t slot = std::hash<std::string>{}(path->as_string()) % 3;
      *path = Value(w.root + "/v" + std::to_string(slot));
    }
  }

  int answers = 0;
  request.answer =
      tarnwick::AnswerChannel([&](std::string) { ++answers; }, [&](std::string) { ++answers; });
  const bool handled = tarnwick::invoke_handler(w.state, request);
  if (handled != (answers == 1) || answers > 1) {
    std::fprintf(stderr, "request answered %d times (handled: %d)\n", answers, handled);
    std::abort();
  }
  return 0;
}
