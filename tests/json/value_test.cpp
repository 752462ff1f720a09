/*
 * Tests Value itself: how integer kinds normalise, what accessors of the wrong kind answer, the
 * byte order of object keys, and how depth is counted. A table of edits is applied to trees
 * produced by parse. Each case edits a fresh tree, writes it with write_compact, and compares the
 * text. Values kept out of the tree are written only after the tree is destroyed. The read helper
 * turns a failed parse into a recorded failure and a null Value, so later checks still run.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick::json {
namespace {

// A non-negative integer is stored as Unsigned whatever type it was built from, and a negative one
// as Signed, so 5 from int and 5 from uint64 compare equal. as_signed answers 0 for an unsigned
// value beyond the int64 range.
TEST(Value, IntegersNormaliseSoEqualNumbersCompareEqual) {
  EXPECT_EQ(Value(5), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Kind::Unsigned);
  EXPECT_EQ(Value(-5).kind(), Kind::Signed);
  EXPECT_NE(Value(1), Value(1.0));  // an integer and a double differ, as in the text
  EXPECT_EQ(Value(-5).as_double(), -5.0);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_signed(), 0);
}

TEST(Value, AccessorsOfTheWrongKindAnswerNeutralValues) {
  const Value n(3);
  EXPECT_EQ(n.as_string(), "");
  EXPECT_TRUE(n.as_array().empty());
  EXPECT_TRUE(n.as_object().empty());
  EXPECT_FALSE(n.as_bool());
  EXPECT_EQ(n.find("a"), nullptr);

  // Unlike the const accessors above, the non-const as_object() on a number turns the value into
  // an empty object, which the next lines then find in.
  Value v(3);
  v.as_object()["k"] = Value("x");
  ASSERT_TRUE(v.is_object());
  ASSERT_NE(v.find("k"), nullptr);
  EXPECT_EQ(v.find("k")->as_string(), "x");
  EXPECT_EQ(v.find("missing"), nullptr);
}

// Keys compare as unsigned bytes: "" < "A" (0x41) < "z" (0x7A) < "\xC3\xA9" (0xC3). A signed char
// comparison would put the 0xC3 key first.
TEST(Value, ObjectsSortByUnsignedBytes) {
  Object o{{"\xC3\xA9", Value(1)}, {"z", Value(2)}, {"A", Value(3)}, {"", Value(4)}};
  std::string order;
  for (const auto& [k, v] : o) order += k + "|";
  EXPECT_EQ(order, "|A|z|\xC3\xA9|");
}

// Scalars have depth 0, and each nested container adds one: object, then array, then array, then
// object gives 4.
TEST(Value, DepthCountsContainers) {
  EXPECT_EQ(depth(Value("s")), 0u);
  EXPECT_EQ(depth(Value(Array{})), 1u);
  EXPECT_EQ(depth(Value(Object{{"a", Value(Array{Value(1), Value(Array{Value(Object{})})})}})), 4u);
}

// On a failed parse this records the failure with the text and returns a null Value, so the case
// goes on instead of dereferencing an empty result.
Value read(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : Value();
}

// A read tree lives in an arena; edits put heap values into it, take parts out of it and drop
// parts of it. Each case edits a freshly read tree and checks the text it then writes; the
// sanitizer build checks that nothing is freed twice, used after its arena went, or leaked.
TEST(Value, ReadTreesTakeEditsAndGiveUpParts) {
  // The members are in the order b, a in the text, while every expected text lists them as a, b,
  // because write_compact sorts members.
  const std::string text =
      R"({"b":{"x":[1,"two",{"y":null}],"s":"long enough to need its own bytes"},"a":[true,-1.5]})";
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer. `kept` lets an edit move or copy
    // a part out so that it outlives `doc`.
    void (*edit)(Value& doc, std::optional<Value>& kept);
    const char* expected;      // the document afterwards
    const char* kept_written;  // what `kept` holds, written, after the document is gone
  };
  const Case cases[] = {
      {"member set to a heap value",
       [](Value& d, std::optional<Value>&) {
         d.as_object()["c"] = Value(Object{{"k", Value("v")}});
       },
       R"({"a":[true,-1.5],"b":{"s":"long enough to need its own bytes","x":[1,"two",{"y":null}]},"c":{"k":"v"}})",
       nullptr},
      {"nested edits through find",
       [](Value& d, std::optional<Value>&) {
         Value* x = d.find("b")->find("x");
         x->as_array().push_back(Value("pushed"));
         x->as_array()[2].as_object().insert_or_assign("y", Value(Array{Value(7)}));
         d.find("b")->as_object().erase("s");
       },
       R"({"a":[true,-1.5],"b":{"x":[1,"two",{"y":[7]},"pushed"]}})", nullptr},
      {"array moved out outlives the document",
       [](Value& d, std::optional<Value>& kept) {
         // The expected text shows the moved-from member left as null in the document.
         kept.emplace(std::move(*d.find("b")->find("x")));
       },
       R"({"a":[true,-1.5],"b":{"s":"long enough to need its own bytes","x":null}})",
       R"([1,"two",{"y":null}])"},
      {"object moved out outlives the document",
       [](Value& d, std::optional<Value>& kept) {
         // Moving out the whole member map leaves the document an empty object, written "{}".
         Object members = std::move(d.as_object());
         kept.emplace(std::move(members));
       },
       "{}",
       R"({"a":[true,-1.5],"b":{"s":"long enough to need its own bytes","x":[1,"two",{"y":null}]}})"},
      {"string moved out outlives the document",
       [](Value& d, std::optional<Value>& kept) {
         // The expected text shows the member still holding its text after the move.
         kept.emplace(std::move(*d.find("b")->find("s")));
       },
       R"({"a":[true,-1.5],"b":{"s":"long enough to need its own bytes","x":[1,"two",{"y":null}]}})",
       R"("long enough to need its own bytes")"},
      {"a part moved within the document",
       [](Value& d, std::optional<Value>&) {
         Value& b = d.as_object()["b"];
         // The move happens before `b` is overwritten, because assigning to `b` first would drop
         // the array being moved.
         d.as_object()["a"] = std::move(*b.find("x"));
         b = Value(2);
       },
       R"({"a":[1,"two",{"y":null}],"b":2})", nullptr},
      {"a part of another read document",
       [](Value& d, std::optional<Value>&) {
         // `other` is destroyed when the lambda returns, so the part moved into `d` must outlive
         // the tree it was read into.
         Value other = read(R"({"o":["from","elsewhere"]})");
         d.as_object()["a"] = std::move(*other.find("o"));
       },
       R"({"a":["from","elsewhere"],"b":{"s":"long enough to need its own bytes","x":[1,"two",{"y":null}]}})",
       nullptr},
      {"whole containers replaced",
       [](Value& d, std::optional<Value>&) {
         d.find("b")->as_object() = Object{{"n", Value(1)}};
         d.find("a")->as_array() = Array{Value("z")};
       },
       R"({"a":["z"],"b":{"n":1}})", nullptr},
      {"copy taken, then the document cleared",
       [](Value& d, std::optional<Value>& kept) {
         // The copy must not depend on `doc`, because clearing the document and destroying it both
         // happen before `kept` is written.
         kept.emplace(*d.find("b"));
         d.as_object().clear();
       },
       "{}", R"({"s":"long enough to need its own bytes","x":[1,"two",{"y":null}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Value> kept;
    {
      Value doc = read(text);
      c.edit(doc, kept);
      EXPECT_EQ(write_compact(doc), c.expected);
    }
    if (c.kept_written != nullptr) {
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(write_compact(*kept), c.kept_written);
    }
  }
}

// Popping from the copy must leave `doc` unchanged, and the copy must still write correctly after
// `doc` is replaced.
TEST(Value, CopiesOfReadTreesAreEqualAndIndependent) {
  Value doc = read(R"({"k":["a",{"n":1}],"s":"text"})");
  Value copy = doc;
  EXPECT_EQ(copy, doc);
  copy.as_object()["k"].as_array().pop_back();
  EXPECT_NE(copy, doc);
  doc = Value();
  EXPECT_EQ(write_compact(copy), R"({"k":["a"],"s":"text"})");
}

}  // namespace
}  // namespace tarnwick::json
