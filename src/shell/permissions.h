#pragma once
// Which of the shell's plug-in commands the page may call. The application's own commands are not
// part of the set: only names with the "plugin:" prefix are checked. Immutable once built; any
// thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// "plugin:<plugin>|<command>" split into its parts.
struct PluginCommand {
  std::string plugin;
  std::string command;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The parts of a plug-in command name; nullopt for a name without the prefix or the "|".
std::optional<PluginCommand> parse_plugin_command(std::string_view full_name);

// Where a request comes from, as the bridge can tell it.
struct RequestOrigin {
  std::string window_label;  // "main"
  bool local_page = false;   // the top frame of the application's own page
};

class PermissionSet {
 public:
  // Grants one command ("dialog|open") to the windows named.
  void grant(std::string plugin_and_command, std::vector<std::string> windows);
  // URL forms the opener may hand to the system; "*" matches any run of characters.
  void set_opener_url_scope(std::vector<std::string> patterns) { url_scope_ = std::move(patterns); }

  bool is_granted(std::string_view plugin_and_command, std::string_view window_label) const;
  const std::vector<std::string>& opener_url_scope() const { return url_scope_; }
  std::vector<std::string> granted_commands() const;

 private:
  std::set<std::pair<std::string, std::string>, std::less<>> granted_;  // (command, window)
  std::vector<std::string> url_scope_;
};

// The application's set: the commands and plug-in commands the page calls, granted to the window
// "main", and the URL scope of the opener.
PermissionSet default_permission_set();

// Glob match where "*" matches any run of characters (including none); everything else literally.
bool glob_match(std::string_view pattern, std::string_view text);
bool url_in_scope(const PermissionSet& set, std::string_view url);

// "Command <full name> not allowed by ACL".
std::string acl_refusal_text(std::string_view full_name);

// Checks a plug-in request before its plug-in runs. url is the URL argument of an opener request
// that opens a URL (checked against the scope); other requests pass nullopt. Returns the refusal
// text, or nullopt when the request may go ahead.
std::optional<std::string> check_plugin_request(const PermissionSet& set,
                                                const RequestOrigin& origin,
                                                std::string_view full_name,
                                                std::optional<std::string_view> url);

}  // namespace tarnwick
