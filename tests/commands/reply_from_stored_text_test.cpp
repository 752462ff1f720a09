// get_config and search_configs copy a stored entry's text into the reply when it is already in the
// writer's form. Each reply is compared whole with the one the tree path gives (reading the entry
// into values and writing them), for documents stored through the commands and for entry texts
// written behind the program's back in other forms, damaged ones included.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "commands/commands.h"
#include "commands/support/harness.h"
#include "commands/support/oracles.h"
#include "json/writer.h"
#include "vault/replies.h"

namespace tarnwick {
namespace {

using testing::args;
using testing::Harness;
using testing::search_configs;
using testing::TempDir;

class ReplyFromStoredText : public ::testing::Test {
 protected:
  void SetUp() override {
    h.ok("init_vault",
         args({{"vaultPath", vault}, {"username", "alice"}, {"passphrase", "alice-pass"}}));
  }

  std::string store(std::string_view project, std::string_view environment, std::string_view json) {
    return h.ok("store_config",
                args({{"project", project}, {"environment", environment}, {"jsonContent", json}}));
  }

  // The stored entry's text, as load_config_text gives it.
  std::string stored_text(const std::string& project, const std::string& environment) {
    auto lock = h.state().lock();
    Session& s = *lock.session();
    auto text =
        s.store.load_config_text(project, environment, s.username, s.passphrase, s.manifest);
    EXPECT_TRUE(text) << text.error().display_text();
    return text ? *text : std::string();
  }

  // Replaces the stored entry with `text`, sealed with the vault key.
  void overwrite(const std::string& project, const std::string& environment,
                 const std::string& text) {
    auto lock = h.state().lock();
    Session& s = *lock.session();
    ASSERT_TRUE(s.store.write_config_file(project, environment, text, s.manifest.vault_key,
                                          s.username, s.passphrase));
  }

  // get_config's answer through the tree path: the entry read into values, then written.
  testing::Answer tree_get_config(const std::string& project, const std::string& environment) {
    testing::Answer answer;
    auto view = get_config(h.state(), project, environment);
    answer.ok = view.has_value();
    answer.text = view ? config_view_body(std::move(*view)) : serialize_vault_error(view.error());
    return answer;
  }

  // search_configs' answer through the tree path: every hit's value read, then written.
  std::string tree_search(const std::string& query) {
    SearchHitsWriter reply;
    auto searched = search_configs(
        h.state(), query,
        [&reply](const std::string& project, const std::string& environment, const std::string& key,
                 json::Value& value) { reply.add(project, environment, key, value); });
    EXPECT_TRUE(searched);
    return reply.take();
  }

  void expect_same_replies(const std::string& project, const std::string& environment) {
    const testing::Answer fast =
        h.call("get_config", args({{"project", project}, {"environment", environment}}));
    const testing::Answer tree = tree_get_config(project, environment);
    EXPECT_EQ(fast.ok, tree.ok);
    EXPECT_EQ(fast.text, tree.text);
    for (const std::string query : {"", "a", "B:"}) {
      SCOPED_TRACE("search \"" + query + "\"");
      EXPECT_EQ(h.ok("search_configs", args({{"query", query}})), tree_search(query));
    }
  }

  testing::FixedClock clock;
  TempDir dir;
  Harness h;
  std::string vault = dir / "team";
};

// Random documents of every kind of value, written as a person writes them (blanks, members in any
// order, escapes of any spelling); the store writes them in its own form, which must take the
// copying path and answer exactly what the tree path answers.
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string object(int depth) {
    std::string out = "{";
    const int n = pick(6);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += pick(4) == 0 ? " , " : ",";
      out += pick_of({"\"a\"", "\"B\"", "\"b:c\"", "\"\xc3\xa9t\xc3\xa9\"", "\"\\u0041x\"",
                      "\"q\\\"\"", "\"\"", "\"tab\\t\"", "\"z\""});
      out += ":";
      out += value(depth - 1);
    }
    return out + "}";
  }

 private:
  std::string value(int depth) {
    switch (pick(depth > 0 ? 7 : 5)) {
      case 0:
        return pick_of({"null", "true", "false"});
      case 1:
        return pick_of({"0", "-7", "18446744073709551615", "-9223372036854775808",
                        "123456789012345678901234567890", "-0"});
      case 2: {
        if (pick(2) == 0) {
          std::string text;
          json::append_double(
              text, std::uniform_real_distribution<double>(-1e5, 1e5)(random_) / (1 + pick(1000)));
          return text;
        }
        return pick_of({"1.50", "2E3", "1e-7", "0.1", "1e21", "-0.0", "12.0"});
      }
      case 3:
      case 4: {
        std::string out = "\"";
        const int n = pick(4);
        for (int i = 0; i < n; ++i) {
          out += pick_of({"host", "/", "\\/", "\\u0041", "\\u001f", "\\u001F", "\\n", "\\\"",
                          "\xe2\x82\xac", "\\ud83d\\udd11", " "});
        }
        return out + "\"";
      }
      case 5: {
        std::string out = "[";
        const int n = pick(3);
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ",";
          out += value(depth - 1);
        }
        return out + "]";
      }
      default:
        return object(depth);
    }
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  const char* pick_of(std::initializer_list<const char*> options) {
    return options.begin()[pick(static_cast<int>(options.size()))];
  }

  std::mt19937 random_;
};

TEST_F(ReplyFromStoredText, StoredDocumentsAnswerAsTheTreePath) {
  DocumentMaker maker(1216);
  for (int i = 0; i < 60; ++i) {
    const std::string document = maker.object(4);
    SCOPED_TRACE(document);
    store("Shop", "dev", document);
    // The store's own text is always the writer's form: the reply is copied from it.
    EXPECT_TRUE(config_view_body_from_entry_text(stored_text("Shop", "dev")));
    expect_same_replies("Shop", "dev");
  }
}

TEST_F(ReplyFromStoredText, EntriesInOtherFormsTakeTheTreePath) {
  store("Shop", "dev", R"({"a":1})");
  const std::string at = R"("2026-03-01T09:00:00Z")";
  auto entry = [&](const std::string& data, const std::string& flattened,
                   const std::string& project = R"("Shop")") {
    return R"({"project":)" + project + R"(,"environment":"dev","data":)" + data +
           R"(,"flattened":)" + flattened + R"(,"stored_at":)" + at + R"(,"updated_at":)" + at +
           "}";
  };
  auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"blanks", " " + entry(R"({"a":1})", R"({"a":1})")},
      {"a blank inside data", entry(R"({"a": 1})", R"({"a":1})")},
      {"flattened unsorted", entry(R"({"a":1,"b":2})", R"({"b":2,"a":1})")},
      {"flattened with a repeated key", entry(R"({"a":1})", R"({"a":0,"a":1})")},
      {"data unsorted", entry(R"({"b":1,"a":2})", R"({"a":2,"b":1})")},
      {"an escaped slash", entry(R"({"a":"\/"})", R"({"a":"\/"})")},
      {"an escaped letter", entry(R"({"a":"\u0041"})", R"({"a":"A"})")},
      {"a trailing zero", entry(R"({"a":1.50})", R"({"a":1.50})")},
      {"minus zero", entry(R"({"a":-0})", R"({"a":-0})")},
      {"a huge integer", entry(R"({"a":123456789012345678901})", R"({"a":1})")},
      {"an escaped project name", entry("1", "{}", R"("Sh\u006fp")")},
      {"fields out of order",
       R"({"environment":"dev","project":"Shop","data":1,"flattened":{},"stored_at":)" + at +
           R"(,"updated_at":)" + at + "}"},
      {"an unknown field", entry("1", "{}").insert(1, R"("note":1,)")},
      {"the array form", R"(["Shop","dev",{"a":1},{"a":1},)" + at + "," + at + "]"},
      // Damaged entries: the refusal must be the reader's, word for word.
      {"data too deep", entry(deep(127), "{}")},
      {"a number beyond a double", entry("1e400", "{}")},
      {"an instant that does not read",
       entry("1", "{}").replace(entry("1", "{}").size() - 4, 1, "x")},
      {"a missing field", R"({"project":"Shop","environment":"dev","data":1,"flattened":{}})"},
      {"trailing characters", entry("1", "{}") + "x"},
      {"the text ends early", entry("1", "{}").substr(0, 70)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overwrite("Shop", "dev", c.text);
    EXPECT_FALSE(config_view_body_from_entry_text(c.text));
    expect_same_replies("Shop", "dev");
  }

  // Forms that are the writer's own, apart from how the entry's instants are spelled, or that
  // hold escapes the writer writes: copied, and still the same replies.
  const Case copied[] = {
      {"an instant with an offset", R"({"project":"Shop","environment":"dev","data":1,)"
                                    R"("flattened":{},"stored_at":)" +
                                        at + R"(,"updated_at":"2026-03-01T11:00:00.5+02:00"})"},
      {"data at the deepest level", entry(deep(126), "{}")},
      {"escapes the writer writes",
       entry(R"({"a\tb":"\"\\\u0001"})", R"({"a\tb":"\"\\\u0001"})", R"("Sh\"op")")},
  };
  for (const Case& c : copied) {
    SCOPED_TRACE(c.name);
    overwrite("Shop", "dev", c.text);
    EXPECT_TRUE(config_view_body_from_entry_text(c.text));
    expect_same_replies("Shop", "dev");
  }
}

// Entries other writers of the format wrote: `flattened` in hash order, numbers and escapes spelled
// their way. Their replies are written without a tree, and are the bytes our own form's reply is.
TEST_F(ReplyFromStoredText, OtherWritersEntriesAnswerAsOurOwnForm) {
  // Key paths that share their first sixteen bytes and more, doubles in the data and flattened.
  std::string data = R"({"Tenants":{)";
  std::vector<std::string> members;
  for (int t = 0; t < 60; ++t) {
    const std::string tenant = "tenant-" + std::to_string(10000 + t);
    data += (t > 0 ? "," : "") + ("\"" + tenant + "\":{");
    const std::pair<const char*, const char*> leaves[] = {
        {"limit", "1e5"}, {"note", R"("a\/b\u0041")"}, {"ratio", "0.10"}, {"weight", "1.0E+2"}};
    bool first = true;
    for (const auto& [leaf, value] : leaves) {
      data += std::string(first ? "" : ",") + "\"" + leaf + "\":" + value;
      first = false;
      members.push_back("\"Tenants:" + tenant + ":" + leaf + "\":" + value);
    }
    data += "}";
  }
  data += "}}";
  store("Shop", "dev", data);
  const std::string own = h.ok("get_config", args({{"project", "Shop"}, {"environment", "dev"}}));

  std::mt19937 random(28);
  std::shuffle(members.begin(), members.end(), random);
  members.push_back(members.front());  // a repeated name, with the same value, as a hash map cannot
  std::string flattened = "{";
  for (std::size_t i = 0; i < members.size(); ++i) flattened += (i > 0 ? "," : "") + members[i];
  flattened += "}";
  const std::string stored = stored_text("Shop", "dev");
  const std::string at = stored.substr(stored.find(",\"stored_at\":"));
  const std::string foreign = R"({"project":"Shop","environment":"dev","data":)" + data +
                              R"(,"flattened":)" + flattened + at;
  ASSERT_TRUE(config_view_body_from_other_entry_text(foreign));
  overwrite("Shop", "dev", foreign);
  EXPECT_EQ(h.ok("get_config", args({{"project", "Shop"}, {"environment", "dev"}})), own);
  expect_same_replies("Shop", "dev");

  // Other forms the writer-free path takes, and those it leaves to the tree: data out of order,
  // text the reader refuses (whose refusal must stay the reader's).
  auto entry = [&](const std::string& d, const std::string& f) {
    return R"({"project":"Shop","environment":"dev","data":)" + d + R"(,"flattened":)" + f + at;
  };
  struct Case {
    const char* name;
    std::string text;
    bool written;
  };
  const Case cases[] = {
      {"flattened unsorted", entry(R"({"a":1,"b":2})", R"({"b":2,"a":1})"), true},
      {"flattened with a repeated key", entry(R"({"a":1})", R"({"a":0,"a":1})"), true},
      {"blanks inside the values", entry(R"( { "a" : [ 1 , 2 ] } )", R"({ "a" : [1, 2] })"), true},
      {"escaped names", entry(R"({"\u0061":1,"b\/":2})", R"({"b\/":2,"\u0061":1})"), true},
      {"numbers in other spellings",
       entry(R"([1.50,-0,1E400,123456789012345678901,0e0,-0.0])", "{}"), false},
      {"numbers the reader reads",
       entry(R"([1.50,-0,123456789012345678901,0e0,-0.0,5e-324])", "{}"), true},
      {"data unsorted", entry(R"({"b":1,"a":2})", R"({"a":2,"b":1})"), false},
      {"data repeated", entry(R"({"a":1,"a":2})", R"({"a":2})"), false},
      {"flattened too deep",
       entry("1", "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}"), false},
      {"a raw control byte", entry("\"a\x01\"", "{}"), false},
      {"flattened not closed", entry("1", R"({"a":1)"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_view_body_from_other_entry_text(c.text).has_value(), c.written);
    overwrite("Shop", "dev", c.text);
    expect_same_replies("Shop", "dev");
  }
}

}  // namespace
}  // namespace tarnwick
