#pragma once
// One request of the page as the bridge delivers it, and the means of answering it. A Reply may be
// copied (a dialog keeps one until the user answers); all copies share one answered flag, so the
// page's call is settled exactly once. Requests and replies live on the GTK main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "shell/permissions.h"

namespace tarnwick {

// Arguments text that the shell's JSON reader refused (a lone surrogate escape, nesting past the
// limit, trailing text). The request still goes on: a command that takes no arguments runs, every
// other one answers `refusal`.
struct UnreadArgs {
  std::string refusal;  // "invalid args for command {name}: {reader's text}"
};

using ShellArgs = std::variant<json::Value, std::vector<std::uint8_t>, UnreadArgs>;

struct ShellRequest {
  std::string command;  // as sent, compared byte for byte
  ShellArgs args;       // JSON arguments, raw bytes, or a text the reader refused
  RequestOrigin origin;
};

// The JSON arguments of a request, read from the whole text the bridge received (a NUL inside is
// kept, and refused by the reader like any other control character); no text reads as "{}".
ShellArgs read_shell_args(std::string_view command, std::optional<std::string_view> args_text);

class Reply {
 public:
  // Receives the one JSON text that travels back to the page: {"ok":RESULT} or {"err":ERROR}.
  using Sink = std::function<void(std::string envelope)>;

  Reply() = default;
  explicit Reply(Sink sink);

  // The result as JSON text (written verbatim into the envelope: it must be valid JSON).
  void resolve(std::string_view json_text);
  // The error as the JSON text of the error value.
  void reject(std::string_view json_value_text);
  // A plain-text error, sent as a JSON string: what every refusal of the shell is.
  void reject_text(std::string_view text);
  bool answered() const;

 private:
  struct State {
    Sink sink;
    bool answered = false;
    ~State();  // a request dropped without an answer still settles the page's call
  };
  void send(std::string envelope);
  std::shared_ptr<State> state_;
};

// The application's handler for every request without the plug-in prefix. It answers the request
// itself, also when the name matches none of its commands.
using CommandHandler = std::function<void(ShellRequest& request, Reply& reply)>;

}  // namespace tarnwick
