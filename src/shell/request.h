#pragma once
// One request of the page as the bridge delivers it, and the means of answering it. A Reply may be
// copied (a dialog keeps one until the user answers); all copies share one answered flag, so the
// page's call is settled exactly once. Requests and replies live on the GTK main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "shell/permissions.h"

namespace tarnwick {

struct ShellRequest {
  std::string command;                                        // as sent, compared byte for byte
  std::variant<json::Value, std::vector<std::uint8_t>> args;  // JSON arguments, or raw bytes
  RequestOrigin origin;
};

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
