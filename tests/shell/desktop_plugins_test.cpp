/*
 * Drives the dialog, opener and window plugins through fake hosts and checks both argument parsing
 * and the JSON envelopes they send back. Argument parsers turn a command's JSON into a request
 * struct, or into an error text naming the bad argument. Each plugin then calls its host and
 * answers through a Reply. The fakes answer synchronously, so each envelope is set by the time
 * handle returns.
 */
#include "shell/desktop_plugins.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

// Every test input is well-formed JSON, so the parse result is unwrapped without a check.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

TEST(DialogArguments, OpenOptions) {
  auto request = parse_open_dialog(parse(
      R"({"options":{"directory":false,"multiple":true,"title":"Import","defaultPath":"/tmp",
          "filters":[{"name":"JSON","extensions":["json","JSON"]}]}})"));
  ASSERT_OK(request);
  EXPECT_FALSE(request->directory);
  EXPECT_TRUE(request->multiple);
  EXPECT_EQ(request->title, "Import");
  EXPECT_EQ(request->default_path, "/tmp");
  ASSERT_EQ(request->filters.size(), 1u);
  EXPECT_EQ(request->filters[0].name, "JSON");
  EXPECT_EQ(request->filters[0].extensions, (std::vector<std::string>{"json", "JSON"}));

  // With no options object at all, every field takes its default: no directory, no title, no
  // filters.
  auto defaults = parse_open_dialog(parse("{}"));
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->directory);
  EXPECT_FALSE(defaults->title);
  EXPECT_TRUE(defaults->filters.empty());
}

TEST(DialogArguments, RefusalsNameTheArgument) {
  struct Case {
    const char* name;
    std::expected<bool, std::string> (*parse)(const json::Value&);
    const char* args;
    const char* error_part;
  };
  // Each lambda keeps only success or the error text, so the three parsers' different request
  // types fit one function-pointer type. Because they capture nothing, the lambdas convert to that
  // pointer.
  auto open = [](const json::Value& v) -> std::expected<bool, std::string> {
    auto r = parse_open_dialog(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  auto save = [](const json::Value& v) -> std::expected<bool, std::string> {
    auto r = parse_save_dialog(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  auto message = [](const json::Value& v) -> std::expected<bool, std::string> {
    auto r = parse_message_dialog(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  // Type errors name the key in backticks. An absent required message is reported with the
  // missing-key phrase instead.
  const Case cases[] = {
      {"directory not boolean", open, R"({"options":{"directory":"yes"}})", "`directory`"},
      {"filters not a list", open, R"({"options":{"filters":{}}})", "`filters`"},
      {"filter without extensions", save, R"({"options":{"filters":[{"name":"x"}]}})", "`filters`"},
      {"extension not text", save, R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})",
       "`filters`"},
      {"title not text", save, R"({"options":{"title":1}})", "`title`"},
      {"message missing", message, R"({})", "missing required key message"},
      {"unknown kind", message, R"({"message":"m","kind":"fatal"})", "`kind`"},
      {"unknown buttons", message, R"({"message":"m","buttons":"three"})", "`buttons`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.parse(parse(c.args));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
}

TEST(DialogArguments, MessageAsAQuestion) {
  auto request = parse_message_dialog(parse(
      R"({"message":"Delete?","title":"Confirm","kind":"warning","buttons":"ok-cancel","okLabel":"Delete","cancelLabel":"Keep"})"));
  ASSERT_OK(request);
  EXPECT_EQ(request->message, "Delete?");
  EXPECT_EQ(request->kind, MessageKind::Warning);
  // "ok-cancel" buttons make the dialog a two-answer question.
  EXPECT_TRUE(request->two_answers);
  EXPECT_EQ(request->ok_label, "Delete");
  EXPECT_EQ(request->cancel_label, "Keep");

  // A null title counts as absent, and kind defaults to Info when it is not given.
  auto plain = parse_message_dialog(parse(R"({"message":"Done","title":null})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->two_answers);
  EXPECT_FALSE(plain->title);
  EXPECT_EQ(plain->kind, MessageKind::Info);
}

// Answers every dialog at once with what the test set.
struct FakeDialogs : DialogHost {
  std::vector<std::string> paths;
  std::optional<std::string> saved;
  bool first = false;
  // Calls done before returning, so call() sees the envelope without waiting.
  void open(OpenDialogRequest, std::function<void(std::vector<std::string>)> done) override {
    done(paths);
  }
  void save(SaveDialogRequest, std::function<void(std::optional<std::string>)> done) override {
    done(saved);
  }
  void message(MessageDialogRequest, std::function<void(bool)> done) override { done(first); }
};

// Sends one command and returns the envelope the Reply received. handle returning true means the
// plugin knows the command. The envelope stays empty if the plugin never answers.
std::string call(Plugin& plugin, std::string_view command, std::string_view args) {
  std::string envelope;
  Reply reply([&](std::string text) { envelope = std::move(text); });
  EXPECT_TRUE(plugin.handle(command, parse(args), reply));
  return envelope;
}

TEST(DialogPlugin, AnswersWithWhatTheUserChose) {
  FakeDialogs host;
  auto plugin = make_dialog_plugin(host);
  // With no path chosen, the answer is null.
  EXPECT_EQ(call(*plugin, "open", "{}"), R"({"ok":null})");
  host.paths = {"/a/b.json", "/a/c.json"};
  // Without multiple, only the first chosen path is sent, as a string. With multiple, all paths
  // are sent as a list.
  EXPECT_EQ(call(*plugin, "open", "{}"), R"({"ok":"/a/b.json"})");
  EXPECT_EQ(call(*plugin, "open", R"({"options":{"multiple":true}})"),
            R"({"ok":["/a/b.json","/a/c.json"]})");
  EXPECT_EQ(call(*plugin, "save", "{}"), R"({"ok":null})");
  host.saved = "/x/appsettings.dev.json";
  EXPECT_EQ(call(*plugin, "save", "{}"), R"({"ok":"/x/appsettings.dev.json"})");
  // The message answer is the host's boolean: false here, and true once first is set.
  EXPECT_EQ(call(*plugin, "message", R"({"message":"?","buttons":"ok-cancel"})"),
            R"({"ok":false})");
  host.first = true;
  EXPECT_EQ(call(*plugin, "message", R"({"message":"?","buttons":"ok-cancel"})"), R"({"ok":true})");
}

struct FakeOpener : OpenerHost {
  std::vector<std::string> opened;
  // Records each URL and succeeds, so the test can check which calls reached the host.
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::expected<void, std::string> reveal(const std::string& path) override {
    // Always fails, and the text is passed through unchanged as the envelope's err.
    return std::unexpected("failed to reveal " + path);
  }
};

TEST(OpenerPlugin, ScopedUrlIsTheUrlArgument) {
  FakeOpener host;
  auto plugin = make_opener_plugin(host);
  // scoped_url yields the url argument for open_url and nothing for reveal_item_in_dir, which
  // takes a path.
  EXPECT_EQ(plugin->scoped_url("open_url", parse(R"({"url":"file:///x"})")), "file:///x");
  EXPECT_EQ(plugin->scoped_url("reveal_item_in_dir", parse(R"({"path":"/x"})")), std::nullopt);
  EXPECT_EQ(call(*plugin, "open_url", R"({"url":"https://example.com"})"), R"({"ok":null})");
  EXPECT_EQ(call(*plugin, "reveal_item_in_dir", R"({"path":"/nope"})"),
            R"({"err":"failed to reveal /nope"})");
  EXPECT_EQ(host.opened, (std::vector<std::string>{"https://example.com"}));
}

struct FakeWindow : WindowHost {
  bool maximized = false;
  void toggle_maximize() override { maximized = !maximized; }
  // Geometry reads as x, y, width, height: inner gives the 1200 by 800 size and outer gives the
  // 190, 70 position seen below.
  WindowGeometry inner() const override { return {200, 100, 1200, 800}; }
  WindowGeometry outer() const override { return {190, 70, 1220, 840}; }
  double scale_factor() const override { return 1; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  bool is_decorated() const override { return true; }
  bool is_resizable() const override { return true; }
  std::string title() const override { return "Tarnwick"; }
};

TEST(WindowPlugin, TogglesAndQueries) {
  FakeWindow host;
  auto plugin = make_window_plugin(host);
  // Only the maximized flag changes, so two toggles return it to false.
  EXPECT_EQ(call(*plugin, "toggle_maximize", "{}"), R"({"ok":null})");
  EXPECT_EQ(call(*plugin, "is_maximized", "{}"), R"({"ok":true})");
  EXPECT_EQ(call(*plugin, "toggle_maximize", "{}"), R"({"ok":null})");
  EXPECT_EQ(call(*plugin, "is_maximized", "{}"), R"({"ok":false})");
  EXPECT_EQ(call(*plugin, "inner_size", "{}"), R"({"ok":{"width":1200,"height":800}})");
  EXPECT_EQ(call(*plugin, "outer_position", "{}"), R"({"ok":{"x":190,"y":70}})");
  EXPECT_EQ(call(*plugin, "title", "{}"), R"({"ok":"Tarnwick"})");
}

}  // namespace
}  // namespace tarnwick
