/*
 * Checks the JSON Reader. Refused texts must give the shared table's message and position, and
 * nesting stops past 127 levels. Numbers keep an unsigned, signed or double form, strings decode
 * their escapes, and objects sort their members and keep the later of a repeated name. The fast
 * and exact readers must build equal values. The pull Reader's skip_value, its refusals and its
 * invalid_type messages are checked too.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include "json/reader_internal.h"
#include "json/texts.h"
#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick::json {
namespace {

// Gives one comparable string: "parsed" for an accepted text, so an unexpected success still shows
// in the comparison, otherwise the error with its line and column.
std::string parse_error(std::string_view text) {
  auto v = parse(text);
  if (v) return "parsed";
  return v.error().to_string();
}

TEST(Reader, RefusalsCarryTheirTextAndPosition) {
  for (const RefusedText& c : refused_texts()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_error(c.text), c.expected);
  }
}

TEST(Reader, NestingStopsAtTheLevelPastTheLimit) {
  EXPECT_TRUE(parse(nested(127)));

  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse(objects));

  // Each level adds the five bytes {"a":, so the 128th brace is byte 127*5+1 = 636, and the error
  // points there.
  std::string deeper;
  for (int i = 0; i < 128; ++i) deeper += "{\"a\":";
  EXPECT_EQ(parse_error(deeper + "1" + std::string(128, '}')),
            "recursion limit exceeded at line 1 column 636");

  // The limit is on depth, not on how many containers the text opens in all.
  std::string wide = "[";
  // A thousand arrays of depth 100 side by side open 100,000 containers, yet the depth never
  // passes 101.
  for (int i = 0; i < 1000; ++i) wide += (i ? "," : "") + nested(100);
  EXPECT_TRUE(parse(wide + "]"));
}

TEST(Reader, NumbersKeepTheirForm) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Integers within u64 or i64 stay integers, and one past either end becomes a double. Any
  // exponent or fraction makes a double even for a whole value such as 1e2. A too-small exponent
  // reads as 0.0, and a zero mantissa stays zero under any exponent.
  const Case cases[] = {
      {"0", Value(0u)},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"-1", Value(-1)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"2.5e-3", Value(0.0025)},
      {"0.1", Value(0.1)},
      {"-1.5", Value(-1.5)},
      {"1.7976931348623157e308", Value(std::numeric_limits<double>::max())},
      {"5e-324", Value(std::numeric_limits<double>::denorm_min())},
      {"1e-400", Value(0.0)},
      {"0e999999999999", Value(0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->kind(), c.expected.kind());
    EXPECT_EQ(*v, c.expected);
  }

  // -0 reads as a double with its sign bit set, keeping the minus that an integer zero would lose.
  auto negative_zero = parse("-0");
  ASSERT_TRUE(negative_zero);
  ASSERT_TRUE(negative_zero->is_double());
  EXPECT_TRUE(std::signbit(negative_zero->as_double()));
}

TEST(Reader, StringsDecodeEscapesAndKeepOtherBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"basic plane", R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escaped nul", R"("a\u0000b")", std::string("a\0b", 3)},
      {"raw UTF-8", "\"\xD0\x9F\xD1\x80\xD0\xB8\"", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"long plain run", "\"" + std::string(100, 'x') + "\\n" + std::string(13, 'y') + "\"",
       std::string(100, 'x') + "\n" + std::string(13, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->as_string(), c.expected);
  }
}

TEST(Reader, ObjectsSortMembersAndKeepTheLaterOfARepeatedName) {
  // The repeated "b" keeps 2, the later value, and "a" comes first whatever the written order.
  // Blanks around every token are accepted.
  auto v = parse(R"( { "b" : 1 , "a" : [ true , false , null ] , "b" : 2 } )");
  ASSERT_TRUE(v) << v.error().to_string();
  const Value expected(
      Object{{"a", Value(Array{Value(true), Value(false), Value()})}, {"b", Value(2)}});
  EXPECT_EQ(*v, expected);
}

// The fast reader takes these containers itself; what it builds must be what the exact reader
// builds, member order and number forms included.
TEST(Reader, FastReaderAgreesWithTheExactReader) {
  // c.fast states whether parse_fast is expected to take the text on its own; parse() must accept
  // every text either way.
  for (const AcceptedText& c : accepted_texts()) {
    SCOPED_TRACE(c.name);
    auto exact = detail::parse_exact(c.text);
    ASSERT_TRUE(exact) << exact.error().to_string();
    auto value = parse(c.text);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, *exact);
    auto fast = detail::parse_fast(c.text);
    ASSERT_EQ(fast.has_value(), c.fast);
    if (fast) {
      EXPECT_EQ(write_compact(*fast), write_compact(*exact));
    }
  }
}

TEST(PullReader, SkipsValuesWithoutCountingTheirNesting) {
  // Skipping counts no nesting and reads no number's value, so 500 levels and 1e999 pass. The
  // reader then stands at " 7", which value() reads and after which finish() succeeds.
  const std::string text = std::string(500, '[') + "1e999, \"x\"" + std::string(500, ']') + " 7";
  Reader r(text);
  ASSERT_TRUE(r.skip_value());
  auto next = r.value();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, Value(7));
  EXPECT_TRUE(r.finish());
}

TEST(PullReader, SkippedValuesMustBeWellFormed) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Skipping still checks syntax, e.g. "[1,]" fails at column 4, the bracket after the comma.
  const Case cases[] = {
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"[\"\\x\"]", "invalid escape at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[[", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":{", "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r(c.text);
    auto skipped = r.skip_value();
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().to_string(), c.expected);
  }
}

TEST(PullReader, InvalidTypeDescribesTheValueAndStandsAfterAScalar) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A scalar is read before it is described, so the column is its last byte (" -12" gives column
  // 4), and a double is shown as the writer prints it: 1e2 appears as 100.0.
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {" -12", "invalid type: integer `-12`, expected a string at line 1 column 4"},
      {"2.5", "invalid type: floating point `2.5`, expected a string at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected a string at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected a string at line 1 column 6"},
      // Containers are described without being read: the position stays before them.
      {"  [1]", "invalid type: array, expected a string at line 1 column 2"},
      {"{}", "invalid type: object, expected a string at line 1 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"?", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r(c.text);
    EXPECT_EQ(r.invalid_type("a string").to_string(), c.expected);
  }
}

TEST(ReaderError, FormatsWithAndWithoutPosition) {
  EXPECT_EQ((Error{"expected value", 3, 7}).to_string(), "expected value at line 3 column 7");
  EXPECT_EQ((Error{"recursion limit exceeded", 0, 0}).to_string(), "recursion limit exceeded");
}

}  // namespace
}  // namespace tarnwick::json
