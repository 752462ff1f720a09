/*
 * Tests how RequestRouter sends each request: commands without the "plugin:" prefix go to the
 * application handler, and prefixed ones go to a plugin only after the permission set, the
 * request's origin, the argument kind and the plugin's URL scope all allow it. Every refusal is
 * answered with the ACL text, whichever check failed. The fixture pairs a recording application
 * handler with a RecordingPlugin named "opener", and its route() helper checks that each request
 * gets exactly one answer. Further tests cover how argument texts are read, how exceptions are
 * turned into answers, and the answer-once rule of Reply.
 */
#include "shell/router.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/reader.h"

namespace tarnwick {
namespace {

// Records what reached it; answers "ok" for "known" and leaves every other name unanswered.
struct RecordingPlugin : Plugin {
  explicit RecordingPlugin(std::vector<std::string>& calls) : calls(calls) {}
  std::string_view name() const override { return "opener"; }
  std::optional<std::string> scoped_url(std::string_view command,
                                        const json::Value& args) const override {
    if (command != "open_url") return std::nullopt;
    const json::Value* url = args.find("url");
    return url && url->is_string() ? std::optional<std::string>(url->as_string()) : std::nullopt;
  }
  // Records every command that reaches it. Only open_url and reveal_item_in_dir are answered; any
  // other name returns false with the reply left open.
  bool handle(std::string_view command, const json::Value&, Reply& reply) override {
    calls.emplace_back(command);
    if (command == "open_url" || command == "reveal_item_in_dir") {
      reply.resolve("null");
      return true;
    }
    return false;
  }
  std::vector<std::string>& calls;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : router_(default_permission_set(), [this](ShellRequest& request, Reply& reply) {
          handled_.push_back(request.command);
          if (request.command == "check_vault") reply.resolve("true");
        }) {
    router_.add_plugin(std::make_unique<RecordingPlugin>(plugin_calls_));
    router_.set_not_found_text(
        [](std::string_view name) { return "Command " + std::string(name) + " not found"; });
  }

  // args_json must parse, because .value() throws otherwise. The EXPECT_EQ on answers checks that
  // the router answers once and only once, whatever path the request takes.
  std::string route(std::string command, std::string args_json = "{}", bool local = true) {
    ShellRequest request;
    request.command = std::move(command);
    request.args = json::parse(args_json).value();
    request.origin = RequestOrigin{"main", local};
    std::string envelope;
    int answers = 0;
    router_.route(std::move(request), Reply([&](std::string text) {
                    envelope = std::move(text);
                    ++answers;
                  }));
    EXPECT_EQ(answers, 1);
    return envelope;
  }

  std::vector<std::string> handled_;
  std::vector<std::string> plugin_calls_;
  RequestRouter router_;
};

TEST_F(RouterTest, RequestsWithoutThePrefixGoToTheApplication) {
  EXPECT_EQ(route("check_vault"), R"({"ok":true})");
  // Names are matched exactly, so "Check_vault" is not answered by the handler and comes back as
  // not found.
  EXPECT_EQ(route("Check_vault"), R"({"err":"Command Check_vault not found"})");
  // A bare "plugin" has no colon, so it counts as an application command, not a plugin request.
  EXPECT_EQ(route("plugin"), R"({"err":"Command plugin not found"})");
  EXPECT_EQ(handled_, (std::vector<std::string>{"check_vault", "Check_vault", "plugin"}));
  EXPECT_TRUE(plugin_calls_.empty());
}

TEST_F(RouterTest, RefusedPluginRequestsNeverReachThePlugin) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    const char* envelope;
  };
  // An ungranted command, a URL outside the scope and an unregistered plugin all get the same ACL
  // text, so the page cannot tell these refusals apart.
  const Case cases[] = {
      {"not granted", "plugin:opener|open_path", R"({"path":"/etc"})",
       R"({"err":"Command plugin:opener|open_path not allowed by ACL"})"},
      {"url out of scope", "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
       R"({"err":"Command plugin:opener|open_url not allowed by ACL"})"},
      {"unknown plugin", "plugin:shell|execute", "{}",
       R"({"err":"Command plugin:shell|execute not allowed by ACL"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route(c.command, c.args), c.envelope);
  }
  EXPECT_TRUE(plugin_calls_.empty());
  EXPECT_TRUE(handled_.empty());
}

TEST_F(RouterTest, AllowedPluginRequestsRun) {
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://example.com"})"), R"({"ok":null})");
  EXPECT_EQ(route("plugin:opener|reveal_item_in_dir", R"({"path":"/tmp"})"), R"({"ok":null})");
  EXPECT_EQ(plugin_calls_, (std::vector<std::string>{"open_url", "reveal_item_in_dir"}));
}

TEST_F(RouterTest, GrantedCommandsThatNoPluginServesAreNotFound) {
  // "dialog|open" passes the ACL, but no registered plugin is named "dialog", so the answer is
  // not-found rather than a refusal.
  EXPECT_EQ(route("plugin:dialog|open"), R"({"err":"Command plugin:dialog|open not found"})");
}

TEST_F(RouterTest, RequestsFromElsewhereThanTheLocalPageAreRefused) {
  // This URL runs from the local page, so only the origin flag explains the refusal here.
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://example.com"})", false),
            R"({"err":"Command plugin:opener|open_url not allowed by ACL"})");
  EXPECT_TRUE(plugin_calls_.empty());
}

TEST_F(RouterTest, ABytesPayloadIsRefusedForPlugins) {
  ShellRequest request;
  request.command = "plugin:opener|reveal_item_in_dir";
  // A raw byte vector takes the place of JSON arguments; plugins can only read json::Value, so the
  // router refuses it.
  request.args = std::vector<std::uint8_t>{1, 2, 3};
  request.origin = RequestOrigin{"main", true};
  std::string envelope;
  router_.route(std::move(request), Reply([&](std::string text) { envelope = std::move(text); }));
  EXPECT_NE(envelope.find("bytes payload"), std::string::npos) << envelope;
  EXPECT_TRUE(plugin_calls_.empty());
}

TEST(ShellArgs, TextsAreReadWholeAndRefusalsTravelWithTheRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* refusal;  // nullptr: reads as JSON
  };
  const Case cases[] = {
      {"no text", std::nullopt, nullptr},
      {"an object", std::string(R"({"a":"b"})"), nullptr},
      {"a NUL after the value", std::string("{}\0junk", 7), "trailing characters"},
      {"a NUL inside a string", std::string("{\"a\":\"b\0c\"}", 10), "control character"},
      {"a lone surrogate", std::string(R"({"a":"\ud800"})"), "hex escape"},
      {"nesting past the limit", std::string(200, '['), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command name holds a NUL, 13 bytes in all, and the refusal keeps it: 25 bytes of
    // "invalid args for command ", then 13, then ": " gives the 40-byte prefix checked below.
    ShellArgs args =
        read_shell_args(std::string_view("get_session\0x", 13),
                        c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    // With no text at all, the arguments read as an object, as with "{}".
    if (c.refusal == nullptr) {
      ASSERT_TRUE(std::holds_alternative<json::Value>(args));
      EXPECT_TRUE(std::get<json::Value>(args).is_object());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<UnreadArgs>(args));
    const std::string& refusal = std::get<UnreadArgs>(args).refusal;
    EXPECT_TRUE(refusal.starts_with(std::string("invalid args for command get_session\0x: ", 40)))
        << refusal;
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

TEST_F(RouterTest, UnreadArgumentsGoToTheApplicationButNotToPlugins) {
  for (const char* command : {"check_vault", "plugin:opener|open_url"}) {
    ShellRequest request;
    request.command = command;
    // The refusal travels inside the request. The application handler still runs, and check_vault
    // answers true, while a plugin request is answered with the refusal text itself.
    request.args = UnreadArgs{"invalid args for command x: trailing characters"};
    request.origin = RequestOrigin{"main", true};
    std::string envelope;
    router_.route(std::move(request), Reply([&](std::string text) { envelope = std::move(text); }));
    EXPECT_EQ(envelope, command == std::string("check_vault")
                            ? R"({"ok":true})"
                            : R"({"err":"invalid args for command x: trailing characters"})");
  }
  EXPECT_EQ(handled_, std::vector<std::string>{"check_vault"});
  EXPECT_TRUE(plugin_calls_.empty());
}

// Routing runs inside a GTK signal handler: an exception is answered, never let through.
TEST(Router, AnExceptionIsAnsweredAsAnInternalError) {
  struct ThrowingPlugin : Plugin {
    std::string_view name() const override { return "opener"; }
    bool handle(std::string_view, const json::Value&, Reply&) override {
      throw std::runtime_error("boom");
    }
  };
  // The handler throws after every command. For "answered" the reply is resolved first, so that
  // answer stands and no internal error follows it.
  RequestRouter router(default_permission_set(), [](ShellRequest& request, Reply& reply) {
    if (request.command == "answered") reply.resolve("1");
    throw std::bad_alloc();
  });
  router.add_plugin(std::make_unique<ThrowingPlugin>());
  struct Case {
    const char* command;
    const char* args;
    const char* envelope;
  };
  const Case cases[] = {
      {"get_session", "{}", R"({"err":"Internal error: command get_session ended abnormally"})"},
      {"answered", "{}", R"({"ok":1})"},
      {"plugin:opener|open_url", R"({"url":"https://example.com"})",
       R"({"err":"Internal error: command plugin:opener|open_url ended abnormally"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ShellRequest request;
    request.command = c.command;
    request.args = json::parse(c.args).value();
    request.origin = RequestOrigin{"main", true};
    std::vector<std::string> sent;
    EXPECT_NO_THROW(router.route(
        std::move(request), Reply([&](std::string text) { sent.push_back(std::move(text)); })));
    // Exactly one message per request: the router's error answer never comes on top of one that
    // was already sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.envelope);
  }
}

TEST(Reply, AnswersOnceAndSettlesADroppedRequest) {
  std::vector<std::string> sent;
  {
    Reply reply([&](std::string text) { sent.push_back(std::move(text)); });
    // A copy shares its answered state with the original. The copy's rejection is the one answer,
    // so the later resolve sends nothing.
    Reply copy = reply;
    copy.reject_text("first \"quoted\"");
    reply.resolve("1");
    EXPECT_TRUE(reply.answered());
  }
  {
    // Destroying a reply that was never answered sends the dropped-request error. The first pair
    // sends nothing more because it was already answered.
    Reply dropped([&](std::string text) { sent.push_back(std::move(text)); });
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"err":"first \"quoted\""})");
  EXPECT_EQ(sent[1], R"({"err":"The request was dropped without an answer"})");
}

}  // namespace
}  // namespace tarnwick
