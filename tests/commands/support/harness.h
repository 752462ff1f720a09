#pragma once
// Test helpers for the command layer: a Harness that sends requests through invoke_handler as the
// shell does and records the answer, on top of support/test_support.h (TempDir, FixedClock).
// Single-threaded test use only.

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/value.h"
#include "support/test_support.h"

namespace tarnwick::testing {

// How the request was answered.
struct Answer {
  bool handled = false;  // invoke_handler's result
  int answers = 0;       // how many times the channel was called (must be 1 when handled)
  bool ok = false;       // result (true) or error (false)
  std::string text;      // the reply text, or the JSON text of the error value

  // The error as the page shows it: the JSON string's content.
  std::string error_text() const;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer);

class Harness {
 public:
  // `args_json` is parsed as the arguments value; the test must give well-formed JSON.
  Answer call(std::string_view command, std::string_view args_json = "{}");
  Answer call_value(std::string_view command, json::Value args);
  Answer call_bytes(std::string_view command);

  // Expects success and answers the reply text.
  std::string ok(std::string_view command, std::string_view args_json = "{}");
  // Expects a failure and answers the error as the page shows it.
  std::string err(std::string_view command, std::string_view args_json = "{}");

  AppState& state() { return state_; }

 private:
  Answer send(Request request);
  AppState state_;
};

// The JSON text of an object whose members are the given string pairs, in the given order.
std::string args(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// The reply with every UUID replaced by "<uuid>".
std::string mask_ids(const std::string& text);

// The reply text as a JSON value (null, with a test failure, when it is not JSON).
json::Value parse_reply(const std::string& text);

}  // namespace tarnwick::testing
