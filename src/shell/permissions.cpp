#include "shell/permissions.h"

namespace tarnwick {

std::optional<PluginCommand> parse_plugin_command(std::string_view full_name) {
  if (!full_name.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = full_name.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

void PermissionSet::grant(std::string plugin_and_command, std::vector<std::string> windows) {
  for (auto& window : windows) granted_.emplace(plugin_and_command, std::move(window));
}

bool PermissionSet::is_granted(std::string_view plugin_and_command,
                               std::string_view window_label) const {
  return granted_.contains(std::pair<std::string, std::string>(plugin_and_command, window_label));
}

std::vector<std::string> PermissionSet::granted_commands() const {
  std::vector<std::string> out;
  for (const auto& [command, window] : granted_) {
    if (out.empty() || out.back() != command) out.push_back(command);
  }
  return out;
}

PermissionSet default_permission_set() {
  // The core: reading the application's identity and querying (never changing) the window, plus
  // the one changing window command the page uses, the maximize toggle. Moving, resizing, closing,
  // minimizing, hiding, showing, creating, dragging, retitling and theme changes are left out on
  // purpose, so they are refused like any command the set does not name.
  static const char* const kCore[] = {
      "app|name",
      "app|version",
      "app|identifier",
      "window|inner_size",
      "window|outer_size",
      "window|inner_position",
      "window|outer_position",
      "window|scale_factor",
      "window|is_maximized",
      "window|is_minimized",
      "window|is_fullscreen",
      "window|is_focused",
      "window|is_visible",
      "window|is_decorated",
      "window|is_resizable",
      "window|title",
      "window|toggle_maximize",
      // The rest of the core's default set: window and web-view queries, events, images, menus and
      // tray icons, paths and resources. This shell serves none of them, so a request passes the
      // check and is answered "Command ... not found" rather than refused as if it were forbidden.
      "window|theme",
      "window|current_monitor",
      "window|primary_monitor",
      "window|available_monitors",
      "window|monitor_from_point",
      "window|cursor_position",
      "window|is_maximizable",
      "window|is_minimizable",
      "window|is_closable",
      "window|is_enabled",
      "window|get_all_windows",
      "webview|get_all_webviews",
      "webview|webview_position",
      "webview|webview_size",
      "event|listen",
      "event|unlisten",
      "event|emit",
      "event|emit_to",
      "image|new",
      "image|from_bytes",
      "image|from_path",
      "image|rgba",
      "image|size",
      "menu|new",
      "menu|append",
      "menu|prepend",
      "menu|insert",
      "menu|remove",
      "menu|remove_at",
      "menu|items",
      "menu|get",
      "menu|popup",
      "menu|create_default",
      "menu|set_as_app_menu",
      "menu|set_as_window_menu",
      "menu|text",
      "menu|set_text",
      "menu|is_enabled",
      "menu|set_enabled",
      "menu|set_accelerator",
      "menu|is_checked",
      "menu|set_checked",
      "menu|set_icon",
      "tray|new",
      "tray|get_by_id",
      "tray|remove_by_id",
      "tray|set_icon",
      "tray|set_menu",
      "tray|set_tooltip",
      "tray|set_title",
      "tray|set_visible",
      "tray|set_temp_dir_path",
      "tray|set_icon_as_template",
      "tray|set_show_menu_on_left_click",
      "path|resolve_directory",
      "path|resolve",
      "path|normalize",
      "path|join",
      "path|dirname",
      "path|extname",
      "path|basename",
      "path|is_absolute",
      "resources|close",
  };
  // Every dialog command; of the file system the whole-file and folder commands (no copy, rename,
  // byte writes, handles, stat, truncate or watch); of the opener URLs and revealing a file, not
  // opening local paths.
  static const char* const kPlugins[] = {
      "dialog|open",       "dialog|save",
      "dialog|message",    "fs|create",
      "fs|exists",         "fs|mkdir",
      "fs|read_dir",       "fs|read_file",
      "fs|read_text_file", "fs|read_text_file_lines",
      "fs|remove",         "fs|write_text_file",
      "opener|open_url",   "opener|reveal_item_in_dir",
  };
  PermissionSet set;
  for (const char* command : kCore) set.grant(command, {"main"});
  for (const char* command : kPlugins) set.grant(command, {"main"});
  set.set_opener_url_scope({"mailto:*", "tel:*", "http://*", "https://*"});
  return set;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear in practice and never recursive.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const PermissionSet& set, std::string_view url) {
  for (const auto& pattern : set.opener_url_scope()) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

std::string acl_refusal_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::optional<std::string> check_plugin_request(const PermissionSet& set,
                                                const RequestOrigin& origin,
                                                std::string_view full_name,
                                                std::optional<std::string_view> url) {
  auto parsed = parse_plugin_command(full_name);
  if (!parsed || !origin.local_page) return acl_refusal_text(full_name);
  if (!set.is_granted(parsed->plugin + "|" + parsed->command, origin.window_label))
    return acl_refusal_text(full_name);
  if (url && !url_in_scope(set, *url)) return acl_refusal_text(full_name);
  return std::nullopt;
}

}  // namespace tarnwick
