#include "shell/router.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(route("Check_vault"), R"({"err":"Command Check_vault not found"})");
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
  EXPECT_EQ(route("plugin:dialog|open"), R"({"err":"Command plugin:dialog|open not found"})");
}

TEST_F(RouterTest, RequestsFromElsewhereThanTheLocalPageAreRefused) {
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://example.com"})", false),
            R"({"err":"Command plugin:opener|open_url not allowed by ACL"})");
  EXPECT_TRUE(plugin_calls_.empty());
}

TEST_F(RouterTest, ABytesPayloadIsRefusedForPlugins) {
  ShellRequest request;
  request.command = "plugin:opener|reveal_item_in_dir";
  request.args = std::vector<std::uint8_t>{1, 2, 3};
  request.origin = RequestOrigin{"main", true};
  std::string envelope;
  router_.route(std::move(request), Reply([&](std::string text) { envelope = std::move(text); }));
  EXPECT_NE(envelope.find("bytes payload"), std::string::npos) << envelope;
  EXPECT_TRUE(plugin_calls_.empty());
}

TEST(Reply, AnswersOnceAndSettlesADroppedRequest) {
  std::vector<std::string> sent;
  {
    Reply reply([&](std::string text) { sent.push_back(std::move(text)); });
    Reply copy = reply;
    copy.reject_text("first \"quoted\"");
    reply.resolve("1");
    EXPECT_TRUE(reply.answered());
  }
  {
    Reply dropped([&](std::string text) { sent.push_back(std::move(text)); });
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"err":"first \"quoted\""})");
  EXPECT_EQ(sent[1], R"({"err":"The request was dropped without an answer"})");
}

}  // namespace
}  // namespace tarnwick
