/*
 * Checks that `skim_config_entry`, a scan that lists an entry's flattened members as raw key and
 * value text without building the entry, agrees with `parse_config_entry` on every accepted and
 * refused text. It also checks that `parse_config_entry_data`, which leaves the flattened map
 * empty, gives the same entry or the same error. `expect_same_as_reader` runs all three readers on
 * one text and rebuilds the reader's map from the skim's members. The tests feed it edge cases of
 * JSON and of the entry's fields, and the writer's own output. The last test checks that
 * `append_config_entry_text` writes the same bytes as `serialize` and returns the flattened member
 * count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"
#include "json/scan.h"
#include "json/writer.h"
#include "vault/records.h"
#include "vault/vault_store.h"

namespace tarnwick {
namespace {

// The skim must accept exactly the texts the entry reader accepts, and give the members the reader
// keeps: each text is read both ways and the answers compared.
void expect_same_as_reader(const std::string& text) {
  std::vector<FlattenedMember> members;
  // The skim appends to `members`, so a refused text must leave it empty, as checked below.
  const bool skimmed = skim_config_entry(text, members);
  auto entry = parse_config_entry(text);
  ASSERT_EQ(skimmed, entry.has_value())
      << (entry ? "the reader accepts it" : "the reader refuses: " + entry.error().to_string());
  // The reader that leaves the flattened form out: the same entry without it, or the same error.
  auto without = parse_config_entry_data(text);
  ASSERT_EQ(without.has_value(), entry.has_value());
  if (entry) {
    ConfigEntry expected = *entry;
    // Clearing only the flattened map must make the full entry equal to what the data-only reader
    // returns.
    expected.flattened = FlattenedMap();
    EXPECT_EQ(*without, expected);
  } else {
    EXPECT_EQ(without.error(), entry.error());
  }
  if (!entry) {
    EXPECT_TRUE(members.empty());
    return;
  }
  // The reader's map: sorted, the last of repeated keys kept.
  FlattenedMap from_skim;
  for (const FlattenedMember& member : members) {
    // The skim gives a key's raw text and marks whether it holds escapes. Only escaped keys are
    // unescaped before comparing.
    const std::string key = member.escaped ? json::unescape(member.key) : std::string(member.key);
    auto value = json::parse(member.value);
    ASSERT_TRUE(value) << member.value;
    // `insert_or_assign` keeps the last of repeated keys, matching the reader. This is why "b":1
    // and "b":3 collapse to 3, and a key written as an escape of "a" overwrites "a".
    from_skim.insert_or_assign(key, std::move(*value));
  }
  EXPECT_EQ(from_skim, entry->flattened);
}

TEST(EntrySkim, AcceptsExactlyWhatTheEntryReaderAccepts) {
  const std::string at = R"("2026-03-01T09:00:00Z")";
  const std::string times = R"("stored_at":)" + at + R"(,"updated_at":)" + at;
  // Builds the object form with the fields in a fixed order, and `extra` adds fields before the
  // closing brace.
  auto entry = [&](const std::string& data, const std::string& flattened,
                   const std::string& extra = "") {
    return R"({"project":"p","environment":"e","data":)" + data + R"(,"flattened":)" + flattened +
           "," + times + extra + "}";
  };
  // `deep(n)` nests n empty arrays. For the flattened map the value sits one level inside an
  // object, so 125 and 126 there correspond to 126 and 127 for data. Each pair sits on both sides
  // of a depth limit, and both readers must agree on each.
  auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    const char* name;
    std::string text;
  };
  // The array form lists the six fields in order: project, environment, data, flattened, stored_at
  // and updated_at.
  const Case cases[] = {
      {"a plain entry", entry(R"({"a":{"b":1}})", R"({"a:b":1})")},
      {"every kind of value",
       entry(R"([null,true,false,-0,1.5e3,"s\"\\\/\b\f\n\r\t\u00e9\ud83d\udd11"])",
             R"({"k":[1,{"x":null}],"s":"v","n":-12.5E-3})")},
      {"blanks everywhere",
       " { \"project\" : \"p\" ,\n\t\"environment\":\"e\",\"data\" : 1 ,"
       "\"flattened\" : { \"a\" : 1 } ," +
           times + " }\r\n"},
      {"the array form", R"(["p","e",1,{"a":2},)" + at + "," + at + "]"},
      {"an escaped field name", entry("1", "{}").replace(1, 9, R"("pr\u006fject")")},
      {"unsorted and repeated keys", entry("1", R"({"b":1,"a":2,"b":3,"\u0061":4})")},
      {"an unknown field of any depth and size",
       entry("1", "{}", R"(,"extra":)" + deep(300) + R"(,"x":1e999)")},
      {"data at the deepest level", entry(deep(126), "{}")},
      {"data one level deeper", entry(deep(127), "{}")},
      {"a flattened value at the deepest level", entry("1", R"({"a":)" + deep(125) + "}")},
      {"a flattened value one level deeper", entry("1", R"({"a":)" + deep(126) + "}")},
      {"a number beyond a double", entry("1e309", "{}")},
      {"a long number still within", entry("1797693134862315" + std::string(293, '0'), "{}")},
      {"a long number beyond", entry("1797693134862316" + std::string(293, '0'), "{}")},
      {"a tiny number rounds to zero", entry("1e-999", R"({"a":-0.0000e999})")},
      {"a huge integer", entry("123456789012345678901234567890", "{}")},
      {"a leading zero", entry("01", "{}")},
      {"a bare minus", entry("-", "{}")},
      {"no fraction digits", entry("1.", "{}")},
      {"no exponent digits", entry("1e+", "{}")},
      {"a broken literal", entry("tru", "{}")},
      {"a control character", entry("\"a\tb\"", "{}")},
      {"an unknown escape", entry(R"("\x")", "{}")},
      {"a lone trailing surrogate", entry("1", R"({"\udc00":1})")},
      {"a leading surrogate alone", entry(R"("\ud83dx")", "{}")},
      {"a short hex escape", entry(R"("\u12")", "{}")},
      {"flattened not an object", entry("1", "[]")},
      {"a trailing comma", entry("[1,]", "{}")},
      {"a trailing comma in flattened", entry("1", R"({"a":1,})")},
      {"a missing colon", entry("1", R"({"a" 1})")},
      {"a key that is not a string", entry("{a:1}", "{}")},
      {"a repeated field", entry("1", "{}", R"(,"data":2)")},
      {"a missing field", R"({"project":"p","environment":"e","data":1,"flattened":{}})"},
      {"an instant that does not read",
       entry("1", "{}").replace(entry("1", "{}").size() - 4, 1, "x")},
      {"an instant that is not text", R"(["p","e",1,{},5,)" + at + "]"},
      {"project not text", R"([1,"e",1,{},)" + at + "," + at + "]"},
      {"a short array", R"(["p","e",1])"},
      {"a long array", R"(["p","e",1,{},)" + at + "," + at + ",1]"},
      {"trailing characters", entry("1", "{}") + "x"},
      {"the text ends early", entry("1", "{}").substr(0, 60)},
      {"not a record", "5"},
      {"empty text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_as_reader(c.text);
  }
}

TEST(EntrySkim, ReadsWhatTheWriterWrites) {
  // A key containing ":" is included, since the first case shows ":" joining nested keys in the
  // flattened form.
  auto data = json::parse(R"({"db":{"host":"h","port":5432,"tags":["a","b"]},"x:y":{"z":true}})");
  ASSERT_TRUE(data);
  ConfigEntry entry = make_config_entry("p", "e", std::move(*data));
  // The writer's output must be accepted by all three readers with the same members.
  expect_same_as_reader(entry.serialize());
}

TEST(EntryText, IsWhatSerializeWritesForTheFlattenedDocument) {
  const char* const documents[] = {
      R"({"db":{"host":"h","port":5432,"tags":["a","b"]},"x:y":{"z":true},"x":{"y:z":false}})",
      R"({"":{"a":1},"a":{},"b\n":"\u0001"})",
      R"([1,{"a":2}])",
      "null",
  };
  // Nonzero nanoseconds make `serialize` write fractions. Both times are set on the entry so that
  // it and the appended text use the same instants.
  const UtcInstant stored{1767225600, 5000};
  const UtcInstant updated{1767225601, 123456789};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    auto data = json::parse(text);
    ASSERT_TRUE(data);
    ConfigEntry entry = make_config_entry("Pr\"oj", "dev\u00e9", *data);
    entry.stored_at = stored;
    entry.updated_at = updated;
    // Starts from "x" to show that the function appends and leaves existing text in place.
    std::string out = "x";
    const std::uint64_t count =
        append_config_entry_text(out, entry.project, entry.environment, *data, stored, updated);
    EXPECT_EQ(out, "x" + entry.serialize());
    // The returned count is compared with the map's size. In the first document, "x:y" holding "z"
    // and "x" holding "y:z" both join to the same key under the ":" rule.
    EXPECT_EQ(count, entry.flattened.size());
  }
}

}  // namespace
}  // namespace tarnwick
