/*
 * Builds the reply envelopes and reads request arguments. Every answer passes through send, which
 * marks the shared State answered, so only the first answer from any copy reaches the sink. When
 * the last copy goes unanswered, the State destructor sends its own err envelope.
 */
#include "shell/request.h"

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Reply::State::~State() {
  if (!answered && sink) {
    std::string envelope = "{\"err\":";
    json::append_string(envelope, "The request was dropped without an answer");
    envelope += "}";
    sink(std::move(envelope));
  }
}

void Reply::send(std::string envelope) {
  // A default-constructed Reply has no state, so answering it does nothing.
  if (!state_ || state_->answered) return;
  // Set before calling the sink, so a send re-entered from the sink returns early.
  state_->answered = true;
  if (state_->sink) state_->sink(std::move(envelope));
}

void Reply::resolve(std::string_view json_text) {
  std::string envelope = "{\"ok\":";
  envelope += json_text;
  envelope += "}";
  send(std::move(envelope));
}

void Reply::reject(std::string_view json_value_text) {
  std::string envelope = "{\"err\":";
  envelope += json_value_text;
  envelope += "}";
  send(std::move(envelope));
}

void Reply::reject_text(std::string_view text) {
  std::string value;
  // Written as a JSON string literal, which reject then places in the envelope verbatim.
  json::append_string(value, text);
  reject(value);
}

ShellArgs read_shell_args(std::string_view command, std::optional<std::string_view> args_text) {
  auto parsed = json::parse(args_text.value_or("{}"));
  if (!parsed) {
    std::string refusal = "invalid args for command ";
    refusal.append(command).append(": ").append(parsed.error().to_string());
    return UnreadArgs{std::move(refusal)};
  }
  return std::move(*parsed);
}

bool Reply::answered() const { return state_ && state_->answered; }

}  // namespace tarnwick
