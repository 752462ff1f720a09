#include "vault/flatten.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {
namespace {

json::Value parse_or_die(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

// The map as compact JSON text, members sorted: one readable string per expectation.
std::string as_text(const FlattenedMap& map) { return json::write_compact(json::Value(map)); }

TEST(FlattenJson, DocumentsFlattenToTheirKeyPaths) {
  struct Case {
    const char* name;
    const char* document;
    const char* flattened;
  };
  const Case cases[] = {
      {"nested members, arrays whole, empty object gone, scalars kept",
       R"({"database":{"host":"db","port":5432},"features":["a",{"x":1}],"empty":{},)"
       R"("debug":false,"note":null})",
       R"({"database:host":"db","database:port":5432,"debug":false,"features":["a",{"x":1}],)"
       R"("note":null})"},
      {"a later member with the same key path wins", R"({"a":{"b":1},"a:b":2})", R"({"a:b":2})"},
      {"empty-named root member holding an object gives bare names", R"({"":{"x":1}})",
       R"({"x":1})"},
      {"empty-named root member holding a number gives the empty key path", R"({"":7})",
       R"({"":7})"},
      {"an empty-named member below the root ends its key path in a colon", R"({"k":{"":1}})",
       R"({"k:":1})"},
      {"empty objects contribute nothing at any depth", R"({"a":{"b":{"c":{}}},"d":{}})", "{}"},
      {"deep nesting joins every level", R"({"a":{"b":{"c":{"d":true}}}})", R"({"a:b:c:d":true})"},
      {"names keep their case and characters", R"({"Ünïcode":{"Key \"q\"":1.5}})",
       R"({"Ünïcode:Key \"q\"":1.5})"},
      {"root array", "[1,2,3]", "{}"},
      {"root string", R"("text")", "{}"},
      {"root number", "42", "{}"},
      {"root boolean", "true", "{}"},
      {"root null", "null", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_text(flatten_json(parse_or_die(c.document), "")), c.flattened);
  }
}

TEST(FlattenJson, PrefixIsPutInFrontOfEveryKeyAndCarriesAScalarAlone) {
  EXPECT_EQ(as_text(flatten_json(parse_or_die(R"({"a":1,"b":{"c":2}})"), "p")),
            R"({"p:a":1,"p:b:c":2})");
  EXPECT_EQ(as_text(flatten_json(parse_or_die("[1]"), "p")), R"({"p":[1]})");
  EXPECT_EQ(as_text(flatten_json(parse_or_die("{}"), "p")), "{}");
}

}  // namespace
}  // namespace tarnwick
