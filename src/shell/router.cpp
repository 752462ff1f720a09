/*
 * Answers each page request once. route wraps dispatch in a catch-all. Names without the plug-in
 * prefix go to the application handler, and get the not-found text if it left them unanswered.
 * Plug-in names are handled in a fixed order: unread arguments are refused, the plug-in is found,
 * its scoped URL is asked for, and the permission check runs. Only then come not-found, a bytes
 * payload refusal, and finally the plug-in's own handling.
 */
#include "shell/router.h"

#include "shell/plugin.h"

namespace tarnwick {

// With no URL, the permission check is given nullopt.
std::optional<std::string> Plugin::scoped_url(std::string_view, const json::Value&) const {
  return std::nullopt;
}

RequestRouter::RequestRouter(PermissionSet permissions, CommandHandler handler)
    : permissions_(std::move(permissions)),
      handler_(std::move(handler)),
      not_found_text_(
          [](std::string_view name) { return "Command " + std::string(name) + " not found"; }) {}

void RequestRouter::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
}

void RequestRouter::set_not_found_text(std::function<std::string(std::string_view)> text) {
  not_found_text_ = std::move(text);
}

Plugin* RequestRouter::find_plugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    // The first plug-in added under a name wins; a later one with the same name is never reached.
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

void RequestRouter::route(ShellRequest request, Reply reply) {
  // The router runs inside GTK's signal emission, a C frame that no exception may unwind.
  try {
    dispatch(request, reply);
  } catch (...) {
    try {
      // Building this text can itself throw; the fallback passes a fixed literal. Either way, a
      // reply already answered before the throw stays as it was.
      reply.reject_text("Internal error: command " + request.command + " ended abnormally");
    } catch (...) {
      reply.reject("\"Internal error\"");
    }
  }
}

void RequestRouter::dispatch(ShellRequest& request, Reply& reply) {
  if (!request.command.starts_with(kPluginPrefix)) {
    if (handler_) handler_(request, reply);
    if (!reply.answered()) reply.reject_text(not_found_text_(request.command));
    return;
  }
  // Plug-ins all take arguments: text the reader refused is answered before anything else.
  if (const auto* unread = std::get_if<UnreadArgs>(&request.args)) {
    reply.reject_text(unread->refusal);
    return;
  }

  auto parsed = parse_plugin_command(request.command);
  Plugin* plugin = parsed ? find_plugin(parsed->plugin) : nullptr;
  // A bytes payload still lets a plug-in compute its URL from an empty object; the bytes are
  // refused only after the permission check.
  static const json::Value kNoArgs = json::Object{};
  const json::Value* args = std::get_if<json::Value>(&request.args);
  std::optional<std::string> url;
  // `parsed` holds a value here, since a plug-in is only found when parsing succeeded.
  if (plugin != nullptr) url = plugin->scoped_url(parsed->command, args ? *args : kNoArgs);

  // The permission check comes first: a refused request never reaches its plug-in.
  if (auto refusal =
          check_plugin_request(permissions_, request.origin, request.command,
                               url ? std::optional<std::string_view>(*url) : std::nullopt)) {
    reply.reject_text(*refusal);
    return;
  }
  if (plugin == nullptr) {
    reply.reject_text(not_found_text_(request.command));
    return;
  }
  if (args == nullptr) {
    reply.reject_text("invalid args for command " + request.command +
                      ": the IPC call used a bytes payload where a JSON object was expected");
    return;
  }
  // A false return with no answer means the plug-in has no such command.
  if (!plugin->handle(parsed->command, *args, reply) && !reply.answered())
    reply.reject_text(not_found_text_(request.command));
}

}  // namespace tarnwick
