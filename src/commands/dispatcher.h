#pragma once
// The one entry point through which the page reaches the application: matches a command name
// against the command table, takes each argument out of the request by its key and answers the
// request with the command's reply or its error. Holds no data of its own.
//
// Threads: called on the thread that delivers the page's requests (GTK's main thread in the
// program); every command runs to its end before invoke_handler returns.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"

namespace tarnwick {

class AppState;

// A payload of raw bytes: the bridge can carry one, but no command takes it.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

// Answers one request exactly once: the result as a JSON text, or the error as the JSON text of
// the error value (for every error of this application a JSON string, e.g. "\"Invalid
// passphrase\""). A second answer is ignored, so a caller can never resolve a page call twice.
class AnswerChannel {
 public:
  using Sink = std::function<void(std::string json_text)>;

  AnswerChannel() = default;
  AnswerChannel(Sink on_result, Sink on_error)
      : on_result_(std::move(on_result)), on_error_(std::move(on_error)) {}

  void result(std::string json_text) {
    if (answered_) return;
    answered_ = true;
    if (on_result_) on_result_(std::move(json_text));
  }
  void error(std::string json_value_text) {
    if (answered_) return;
    answered_ = true;
    if (on_error_) on_error_(std::move(json_value_text));
  }
  bool answered() const { return answered_; }

 private:
  Sink on_result_;
  Sink on_error_;
  bool answered_ = false;
};

// Arguments whose text the shell could not read as JSON, with the shell's refusal. The commands
// that take no arguments (lock_vault, get_session, list_users) never look at them and run; every
// other command answers the refusal.
struct UnreadArgsText {
  std::string refusal;
};

struct Request {
  std::string command;  // compared byte for byte as it arrived
  std::variant<json::Value, RawBytes, UnreadArgsText> args{json::Value()};
  AnswerChannel answer;
};

// One command the page may call. The ones that read no page arguments (`takes_arguments` false)
// run whatever arguments come; every other one answers a refusal of its arguments first.
struct Command {
  std::string_view name;
  bool takes_arguments;
  void (*run)(AppState& state, Request& request, std::string_view name);
};

// Every command, in the order in which the program lists them: the one list of the commands, which
// invoke_handler serves.
std::span<const Command> command_table();

// True when the name is one of the command table's: the request has then been answered (result or
// error). False when it names no command: the request is left unanswered for the caller, who
// answers it with command_not_found_text(request.command) as a JSON string error.
bool invoke_handler(AppState& state, Request& request);

// "Command {name} not found": the shell's answer to a name that matches no command (plain text;
// the caller wraps it as a JSON string with json::quote).
std::string command_not_found_text(std::string_view name);

}  // namespace tarnwick
