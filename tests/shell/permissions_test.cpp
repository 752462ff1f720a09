/*
 * Checks the default permission set: which plugin:name|command strings the main window may send,
 * and which URLs the opener may open. It also covers the two helpers beneath them, a star-only
 * glob match and the split of a command name into plugin and command. check_plugin_request answers
 * nothing when a request is granted and a refusal text otherwise.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The origin every grant below is tested with. Changing either field alone is refused, as a later
// test shows.
const RequestOrigin kMain{"main", true};

TEST(Permissions, PluginCommandsAreGrantedOrRefusedAsTheWindowIsGiven) {
  struct Case {
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      // What the page uses.
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|message", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:fs|write_text_file", true},
      {"plugin:window|toggle_maximize", true},
      // The rest of what is granted.
      {"plugin:fs|read_file", true},
      {"plugin:fs|read_text_file_lines", true},
      {"plugin:fs|exists", true},
      {"plugin:fs|create", true},
      {"plugin:fs|mkdir", true},
      {"plugin:fs|read_dir", true},
      {"plugin:fs|remove", true},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:app|version", true},
      {"plugin:window|inner_size", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|theme", true},
      {"plugin:event|listen", true},
      {"plugin:path|join", true},
      {"plugin:menu|new", true},
      {"plugin:tray|new", true},
      {"plugin:image|new", true},
      {"plugin:resources|close", true},
      // Refused: changing windows, file handles, copies, renames, bytes, stat, watching, local
      // paths.
      {"plugin:window|set_size", false},
      {"plugin:window|close", false},
      {"plugin:window|minimize", false},
      {"plugin:window|start_dragging", false},
      {"plugin:window|set_title", false},
      {"plugin:window|hide", false},
      {"plugin:app|set_app_theme", false},
      {"plugin:app|app_hide", false},
      {"plugin:fs|copy_file", false},
      {"plugin:fs|rename", false},
      {"plugin:fs|write_file", false},
      {"plugin:fs|open", false},
      {"plugin:fs|stat", false},
      {"plugin:fs|truncate", false},
      {"plugin:fs|watch", false},
      {"plugin:opener|open_path", false},
      // Malformed or unknown names.
      {"plugin:dialog", false},
      {"plugin:nothing|open", false},
      {"plugin:Dialog|open", false},
      {"plugin:dialog|open ", false},
  };
  // Names are matched exactly: a trailing space, an upper-case plugin or a missing command part is
  // refused the same way as an unknown name.
  PermissionSet set = default_permission_set();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto refusal = check_plugin_request(set, kMain, c.command, std::nullopt);
    if (c.allowed) {
      EXPECT_FALSE(refusal.has_value()) << *refusal;
    } else {
      ASSERT_TRUE(refusal.has_value());
      // Every refusal here has the same text, naming the full command.
      EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(Permissions, GrantsHoldOnlyForTheMainWindowsLocalPage) {
  PermissionSet set = default_permission_set();
  // A refusal is present for another window label, and for the main label with the second field
  // false.
  EXPECT_TRUE(
      check_plugin_request(set, RequestOrigin{"other", true}, "plugin:dialog|open", std::nullopt));
  EXPECT_TRUE(
      check_plugin_request(set, RequestOrigin{"main", false}, "plugin:dialog|open", std::nullopt));
  EXPECT_FALSE(check_plugin_request(set, kMain, "plugin:dialog|open", std::nullopt));
}

TEST(Permissions, OpenerUrlsMustHaveOneOfTheFourForms) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b", true},
      {"http://localhost:8080", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  PermissionSet set = default_permission_set();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_in_scope(set, c.url), c.allowed);
    // The same URL passed to open_url's request check must agree with url_in_scope in both
    // directions.
    EXPECT_EQ(!check_plugin_request(set, kMain, "plugin:opener|open_url", std::string_view(c.url))
                   .has_value(),
              c.allowed);
  }
}

TEST(Permissions, GlobStarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // In a*b*c against acb, the first star can stop before the b, but no c follows it, so there is
  // no match.
  const Case cases[] = {
      {"*", "", true},        {"a*", "a", true},        {"a*c", "abbbc", true},
      {"a*c", "abcd", false}, {"*b*", "aaabaaa", true}, {"a*b*c", "acb", false},
      {"abc", "abc", true},   {"abc", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match);
  }
}

TEST(Permissions, PluginNamesSplitAtTheFirstBar) {
  auto parsed = parse_plugin_command("plugin:fs|read_text_file");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->plugin, "fs");
  EXPECT_EQ(parsed->command, "read_text_file");
  // A name without the plugin: prefix, without a bar, or with a capital P parses to nothing.
  EXPECT_FALSE(parse_plugin_command("check_vault"));
  EXPECT_FALSE(parse_plugin_command("plugin:fs"));
  EXPECT_FALSE(parse_plugin_command("Plugin:fs|exists"));
}

}  // namespace
}  // namespace tarnwick
