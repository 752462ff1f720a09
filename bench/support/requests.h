#pragma once

// Requests built as the shell hands them over (already parsed), and the answer they get back.
// Header-only, so each *_bench.cpp builds alone.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "json/value.h"

namespace tarnwick::bench {

// The answer of one request.
struct Answer {
  bool ok = false;
  std::string text;
};

inline Request make_request(std::string command,
                            std::initializer_list<std::pair<std::string_view, std::string>> args,
                            Answer& answer) {
  json::Object object;
  for (const auto& [key, value] : args)
    object.insert_or_assign(std::string(key), json::Value(value));
  Request request;
  request.command = std::move(command);
  request.args = json::Value(std::move(object));
  request.answer = AnswerChannel(
      [&answer](std::string text) {
        answer.ok = true;
        answer.text = std::move(text);
      },
      [&answer](std::string text) {
        answer.ok = false;
        answer.text = std::move(text);
      });
  return request;
}

}  // namespace tarnwick::bench
