// Drives the command layer without the window: one AppState for the life of the process, one
// request per line on stdin, one answer per line on stdout.
//
//   in:  {"cmd": NAME, "args": VALUE}      or  {"cmd": NAME, "bytes": true}  (a raw-bytes payload)
//   out: {"ok":REPLY}                      or  {"err":ERROR}
//
// REPLY is the reply text exactly as the dispatcher wrote it; ERROR the error value exactly as the
// page receives it (the shell's not-found text included). Blank lines and lines starting with "#"
// are skipped; a line that is not such a request answers {"bad_request":MESSAGE}.

#include <iostream>
#include <string>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

using tarnwick::json::Value;

std::string bad_request(std::string_view message) {
  return "{\"bad_request\":" + tarnwick::json::quote(message) + "}";
}

std::string handle(tarnwick::AppState& state, std::string_view line) {
  auto parsed = tarnwick::json::parse(line);
  if (!parsed) return bad_request(parsed.error().to_string());
  const Value* cmd = parsed->find("cmd");
  if (cmd == nullptr || !cmd->is_string()) return bad_request("a request needs a string \"cmd\"");

  tarnwick::Request request;
  request.command = cmd->as_string();
  const Value* bytes = parsed->find("bytes");
  if (bytes != nullptr && bytes->is_bool() && bytes->as_bool()) {
    request.args = tarnwick::RawBytes{};
  } else if (const Value* args = parsed->find("args")) {
    request.args = *args;
  } else {
    request.args = Value(tarnwick::json::Object{});
  }

  std::string out;
  request.answer =
      tarnwick::AnswerChannel([&](std::string text) { out = "{\"ok\":" + text + "}"; },
                              [&](std::string text) { out = "{\"err\":" + text + "}"; });
  if (!tarnwick::invoke_handler(state, request)) {
    out = "{\"err\":" + tarnwick::json::quote(tarnwick::command_not_found_text(request.command)) +
          "}";
  }
  return out;
}

}  // namespace

int main() {
  tarnwick::AppState state;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    std::cout << handle(state, line) << '\n' << std::flush;
  }
  return 0;
}
