#pragma once
// A plug-in of the shell: a named group of "plugin:<name>|<command>" commands. The router checks
// a request against the permission set before a plug-in sees it. Plug-ins run on the GTK main
// thread; one may keep the Reply to answer later (a dialog waiting for the user).

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "shell/request.h"

namespace tarnwick {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Handles one command; false when the plug-in has no command of that name (the reply is then
  // left to the caller).
  virtual bool handle(std::string_view command, const json::Value& args, Reply& reply) = 0;
  // The URL that a command is about to hand to the system, for the scope check; nullopt for
  // commands that hand over no URL.
  virtual std::optional<std::string> scoped_url(std::string_view command,
                                                const json::Value& args) const;
};

}  // namespace tarnwick
