/*
 * Checks flatten_json, which turns a parsed JSON document into a map from colon-joined member
 * names to the values under them, and append_flattened, which writes that same map's compact text
 * straight into a string. Table cases cover arrays kept whole, empty objects dropped, empty names,
 * key-path collisions and non-object roots. A seeded random sweep then compares append_flattened's
 * text and returned count against json::write_compact of flatten_json's map.
 */
#include "vault/flatten.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick {
namespace {

// A parse failure is recorded against the calling test but does not stop it; the null value
// returned then makes the expectation that follows fail with its own message.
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
  // Each row names the rule it shows. In the collision row, the outer "a" first yields "a:b" = 1
  // and the later literal "a:b" member replaces it, giving 2.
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
    // An empty prefix makes the top-level names the keys as they stand; SCOPED_TRACE attaches the
    // row's name to any failure.
    EXPECT_EQ(as_text(flatten_json(parse_or_die(c.document), "")), c.flattened);
  }
}

TEST(FlattenJson, PrefixIsPutInFrontOfEveryKeyAndCarriesAScalarAlone) {
  // With prefix "p" every key gains "p:" in front, including keys from deeper levels such as
  // "p:b:c".
  EXPECT_EQ(as_text(flatten_json(parse_or_die(R"({"a":1,"b":{"c":2}})"), "p")),
            R"({"p:a":1,"p:b:c":2})");
  // A non-object root is kept whole under the prefix itself when the prefix is not empty, while an
  // empty object still yields no entries.
  EXPECT_EQ(as_text(flatten_json(parse_or_die("[1]"), "p")), R"({"p":[1]})");
  EXPECT_EQ(as_text(flatten_json(parse_or_die("{}"), "p")), "{}");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Random documents over a few names chosen to collide: names that are prefixes of each other, that
// continue with a byte below or above ":", that hold ":" or are empty.
json::Value random_document(std::mt19937& random, int depth) {
  static const char* const names[] = {"",      "a", "a:", "a:b", "a0", "a!", "a;",
                                      "a:b:c", "b", ":",  ":b",  "ab", "a\n"};
  json::Object object;
  // From zero to four members, so some objects come out empty and contribute nothing to the map.
  const int members = static_cast<int>(random() % 5);
  for (int i = 0; i < members; ++i) {
    const char* name = names[random() % std::size(names)];
    // At depth zero the switch always takes the default branch, so recursion stops. Above it, a
    // member is an object half the time and an array or a number a quarter of the time each.
    switch (depth > 0 ? random() % 4 : 3) {
      case 0:
      case 1:
        // insert_or_assign replaces a repeated name within one object, so key-path collisions
        // arise only from joining names across levels.
        object.insert_or_assign(name, random_document(random, depth - 1));
        break;
      case 2:
        object.insert_or_assign(name, json::Array{json::Value(1), json::Value("x")});
        break;
      default:
        object.insert_or_assign(name, json::Value(static_cast<std::uint64_t>(random() % 100)));
    }
  }
  return json::Value(std::move(object));
}

TEST(AppendFlattened, WritesTheFlattenedMapsText) {
  const char* const documents[] = {
      R"({"database":{"host":"db","port":5432},"features":["a",{"x":1}],"empty":{},"n":null})",
      R"({"a":{"b":1},"a:b":2})",
      R"({"a:b":2,"a":{"b":1,"c":{"d":3}},"a:c:d":4})",
      R"({"":{"x":1,"":{"y":2}},"x":0,"w":{"":5}})",
      R"({"":7})",
      R"({"db":{"host":"a"},"db-replica":{"host":"b"},"db2":{"x":1},"db_x":{"y":2}})",
      R"({"section1":{"key1":1},"section10":{"key1":2},"section1!":3})",
      R"({"k":{"":1,"\u0001":2,"\"q\"":{"\n":3}}})",
      R"({"a":{}})",
      R"([1,2])",
      R"("text")",
      R"({})",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    const json::Value document = parse_or_die(text);
    // Starting from "<" checks that append_flattened adds to what the string already holds rather
    // than replacing it.
    std::string out = "<";
    const std::uint64_t count = append_flattened(out, document);
    const FlattenedMap map = flatten_json(document, "");
    EXPECT_EQ(out, "<" + as_text(map));
    // The count must match the map's size after collisions have merged keys, not the number of
    // leaves visited.
    EXPECT_EQ(count, map.size());
  }

  // A fixed seed makes each of the 3000 documents reproducible from its trace; ASSERT stops at the
  // first mismatch instead of reporting thousands.
  std::mt19937 random(20261216);
  for (int i = 0; i < 3000; ++i) {
    const json::Value document = random_document(random, 3);
    SCOPED_TRACE(json::write_compact(document));
    std::string out;
    const std::uint64_t count = append_flattened(out, document);
    const FlattenedMap map = flatten_json(document, "");
    ASSERT_EQ(out, as_text(map));
    ASSERT_EQ(count, map.size());
  }
}

}  // namespace
}  // namespace tarnwick
