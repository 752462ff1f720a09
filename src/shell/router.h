#pragma once
// Routes the page's requests: "plugin:" names are checked against the permission set and go to
// their plug-in; every other name goes to the application's handler. Owns its plug-ins. Used on
// the GTK main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.h"
#include "shell/plugin.h"
#include "shell/request.h"

namespace tarnwick {

class RequestRouter {
 public:
  RequestRouter(PermissionSet permissions, CommandHandler handler);

  void add_plugin(std::unique_ptr<Plugin> plugin);
  // The text answered for a name that nothing serves; "Command {name} not found" unless set.
  void set_not_found_text(std::function<std::string(std::string_view)> text);

  // Answers every request exactly once; an exception from a handler or a plug-in is answered with
  // "Internal error: command {name} ended abnormally" and goes no further.
  void route(ShellRequest request, Reply reply);

 private:
  void dispatch(ShellRequest& request, Reply& reply);
  Plugin* find_plugin(std::string_view name) const;

  PermissionSet permissions_;
  CommandHandler handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::function<std::string(std::string_view)> not_found_text_;
};

}  // namespace tarnwick
