// Placing and removing one property in a document: the edit touches only what its key path names.

#include "commands/property_edit.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {
namespace {

json::Value doc(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

TEST(PropertyEdit, KeyPathSegments) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_key_path("database:host"), (V{"database", "host"}));
  EXPECT_EQ(split_key_path("a::b"), (V{"a", "", "b"}));
  EXPECT_EQ(split_key_path(":a:"), (V{"", "a", ""}));
  EXPECT_EQ(split_key_path(""), (V{""}));
}

TEST(PropertyEdit, NewValueText) {
  struct Case {
    const char* text;
    json::Value expected;
  };
  const Case cases[] = {
      {"5433", json::Value(5433)},
      {"\"5433\"", json::Value("5433")},
      {"primary", json::Value("primary")},
      {"", json::Value("")},
      {"null", json::Value(nullptr)},
      {" true ", json::Value(true)},
      {"{\"a\":1}", json::Value(json::Object{{"a", json::Value(1)}})},
      {"1 2", json::Value("1 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_new_value(c.text), c.expected);
  }
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(read_new_value(deep), json::Value(deep));
}

TEST(PropertyEdit, SetProperty) {
  struct Case {
    const char* name;
    const char* document;
    const char* key;
    const char* value;
    const char* expected;  // nullptr: refused, document unchanged
    bool through_array;
  };
  const Case cases[] = {
      {"replace a leaf", R"({"db":{"host":"a","port":1}})", "db:port", "2",
       R"({"db":{"host":"a","port":2}})", false},
      {"new path makes its objects", "{}", "new:section:key", "\"v\"",
       R"({"new":{"section":{"key":"v"}}})", false},
      {"empty objects stay", R"({"e":{},"a":1,"n":{"m":{}}})", "a", "2",
       R"({"a":2,"e":{},"n":{"m":{}}})", false},
      {"member name holding a colon", R"({"a:b":1,"c":2})", "a:b", "5", R"({"a:b":5,"c":2})",
       false},
      {"inside a member holding a colon", R"({"a:b":{"c":1}})", "a:b:c", "2", R"({"a:b":{"c":2}})",
       false},
      {"the leaf the flattened form shows wins", R"({"a":{"b":1},"a:b":2})", "a:b", "9",
       R"({"a":{"b":1},"a:b":9})", false},
      {"a container is replaced whole", R"({"db":{"h":1},"x":0})", "db", "5", R"({"db":5,"x":0})",
       false},
      {"empty segments", "{}", "a::b", "1", R"({"a":{"":{"b":1}}})", false},
      {"empty key", R"({"x":1})", "", "1", R"({"":1,"x":1})", false},
      {"member of an array element", R"({"s":[{"host":"a"},{"host":"b"}]})", "s:1:host", "\"c\"",
       R"({"s":[{"host":"a"},{"host":"c"}]})", true},
      {"an element", R"({"list":[1,2]})", "list:0", "7", R"({"list":[7,2]})", true},
      {"new member in an element", R"({"s":[{"h":"a"}]})", "s:0:p", "1",
       R"({"s":[{"h":"a","p":1}]})", true},
      {"root array", R"([{"a":1}])", "0:a", "2", R"([{"a":2}])", true},
      {"index past the end", R"({"list":[1]})", "list:1", "2", nullptr, false},
      {"index with a leading zero", R"({"list":[1,2]})", "list:01", "2", nullptr, false},
      {"index that is no number", R"({"list":[1]})", "list:x", "2", nullptr, false},
      {"leaf in the way", R"({"debug":false})", "debug:x", "1", nullptr, false},
      {"leaf in the way after new objects", R"({"a":{"b":1}})", "a:b:c:d", "1", nullptr, false},
      {"root that is a leaf", "\"text\"", "", "1", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value d = doc(c.document);
    std::optional<PlacedValue> placed = set_property(d, c.key, doc(c.value));
    if (c.expected == nullptr) {
      EXPECT_FALSE(placed.has_value());
      EXPECT_EQ(d, doc(c.document));
      continue;
    }
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(json::write_compact(d), c.expected);
    EXPECT_EQ(placed->through_array, c.through_array);
  }
}

TEST(PropertyEdit, RemoveProperty) {
  struct Case {
    const char* name;
    const char* document;
    const char* key;
    const char* expected;  // nullptr: names nothing, document unchanged
  };
  const Case cases[] = {
      {"a container with everything below it",
       R"({"database":{"host":"a","port":1},"databases":1,"database2":{"host":1}})", "database",
       R"({"database2":{"host":1},"databases":1})"},
      {"the last property", R"({"a":1})", "a", "{}"},
      {"an empty object", R"({"e":{},"a":1})", "e", R"({"a":1})"},
      {"a leaf beside empty objects", R"({"e":{},"n":{"x":1,"m":{}}})", "n:x",
       R"({"e":{},"n":{"m":{}}})"},
      {"a member holding a colon, not its look-alike", R"({"a:b":1,"a":{"b":2}})", "a:b",
       R"({"a":{"b":2}})"},
      {"an element", R"({"s":[1,2,3]})", "s:1", R"({"s":[1,3]})"},
      {"a member of an element", R"({"s":[{"h":1,"p":2}]})", "s:0:h", R"({"s":[{"p":2}]})"},
      {"an element of a root array", "[1,2]", "0", "[2]"},
      {"no such member", R"({"a":1})", "b", nullptr},
      {"only a prefix of a name", R"({"database2":1})", "database", nullptr},
      {"below a leaf", R"({"a":1})", "a:b", nullptr},
      {"index past the end", R"({"s":[1]})", "s:1", nullptr},
      {"root leaf", "5", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value d = doc(c.document);
    const bool removed = remove_property(d, c.key);
    EXPECT_EQ(removed, c.expected != nullptr);
    EXPECT_EQ(json::write_compact(d),
              c.expected ? c.expected : json::write_compact(doc(c.document)));
  }
}

}  // namespace
}  // namespace tarnwick
