/*
 * Drives the command dispatcher in-process. Each call parses the JSON arguments and wraps them in
 * a Request whose AnswerChannel records a success or an error into an Answer, then runs
 * invoke_handler against the harness's state. ok and err add a gtest expectation on the outcome
 * and return the reply text. args builds argument objects, mask_ids hides generated ids, and
 * parse_reply turns a reply into a JSON value.
 */
#include "commands/support/harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick::testing {

// Error replies are JSON strings. Anything else comes back as a bracketed note, so that string
// comparisons fail visibly instead of matching.
std::string Answer::error_text() const {
  auto value = json::parse(text);
  if (!value || !value->is_string()) return "<not a JSON string: " + text + ">";
  return value->as_string();
}

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  // Prints "unhandled " first when no handler took the request.
  return out << (answer.handled ? "" : "unhandled ") << (answer.ok ? "ok " : "err ") << answer.text;
}

// Both callbacks capture the local answer by reference, so the handler must reply before send
// returns. If the handler replies more than once, the last reply's text and outcome win.
Answer Harness::send(Request request) {
  Answer answer;
  request.answer = AnswerChannel(
      [&](std::string text) {
        // Counts replies, so a test can see a handler that answers twice or never answers.
        ++answer.answers;
        answer.ok = true;
        answer.text = std::move(text);
      },
      [&](std::string text) {
        ++answer.answers;
        answer.ok = false;
        answer.text = std::move(text);
      });
  answer.handled = invoke_handler(state_, request);
  return answer;
}

Answer Harness::call(std::string_view command, std::string_view args_json) {
  auto value = json::parse(args_json);
  EXPECT_TRUE(value.has_value()) << "test arguments are not JSON: " << args_json;
  // Arguments that are not valid JSON record a failure, but the command still runs with a null
  // value.
  return call_value(command, value ? std::move(*value) : json::Value());
}

Answer Harness::call_value(std::string_view command, json::Value args) {
  return send(Request{std::string(command), std::move(args), {}});
}

Answer Harness::call_bytes(std::string_view command) {
  // Sends the three raw bytes 1, 2, 3 instead of JSON arguments.
  return send(Request{std::string(command), RawBytes{{1, 2, 3}}, {}});
}

std::string Harness::ok(std::string_view command, std::string_view args_json) {
  Answer answer = call(command, args_json);
  EXPECT_TRUE(answer.handled && answer.ok) << command << " " << args_json << " -> " << answer;
  return answer.text;
}

std::string Harness::err(std::string_view command, std::string_view args_json) {
  Answer answer = call(command, args_json);
  EXPECT_TRUE(answer.handled && !answer.ok) << command << " " << args_json << " -> " << answer;
  return answer.error_text();
}

// Writes every value as a JSON string, with the keys in the order given.
std::string args(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  json::Writer out;
  out.begin_object();
  for (const auto& [key, value] : members) out.key(key).string(value);
  out.end_object();
  return out.take();
}

std::string mask_ids(const std::string& text) {
  // Matches only the lowercase version-4 form, where the third group begins with 4 and the fourth
  // with 8, 9, a or b. Other ids stay as they are.
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "<uuid>");
}

json::Value parse_reply(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << "reply is not JSON: " << text;
  return value ? std::move(*value) : json::Value();
}

}  // namespace tarnwick::testing
