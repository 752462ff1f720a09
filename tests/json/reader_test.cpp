#include "json/reader.h"

#include <gtest/gtest.h>

#include "json/reader_internal.h"
#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick::json {
namespace {

std::string parse_error(std::string_view text) {
  auto v = parse(text);
  if (v) return "parsed";
  return v.error().to_string();
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(Reader, RefusalsCarryTheirTextAndPosition) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"eof in list", "[1", "EOF while parsing a list at line 1 column 2"},
      {"eof after open bracket and newline", "[\n", "EOF while parsing a list at line 2 column 0"},
      {"eof in object", "{", "EOF while parsing an object at line 1 column 1"},
      {"eof after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"eof after member", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"eof in string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"eof in hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"eof after backslash", "\"\\", "EOF while parsing a string at line 1 column 2"},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"blanks only", " \t\r", "EOF while parsing a value at line 1 column 3"},
      {"blank line only", "\n", "EOF while parsing a value at line 2 column 0"},
      {"eof after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
      {"eof after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"eof in ident", "nul", "EOF while parsing a value at line 1 column 3"},
      {"eof after minus", "-", "EOF while parsing a value at line 1 column 1"},
      {"eof after point", "1.", "EOF while parsing a value at line 1 column 2"},
      {"eof after exponent sign", "1e+", "EOF while parsing a value at line 1 column 3"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"missing comma in list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"misspelt null", "nulx", "expected ident at line 1 column 4"},
      {"misspelt true", "trUe", "expected ident at line 1 column 3"},
      {"not a value", "x", "expected value at line 1 column 1"},
      {"leading comma", "[,1]", "expected value at line 1 column 2"},
      {"closing bracket alone", "]", "expected value at line 1 column 1"},
      {"unknown escape", "\"\\q\"", "invalid escape at line 1 column 3"},
      {"bad hex digit", "\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"minus without digit", "-x", "invalid number at line 1 column 2"},
      {"minus before point", "-.5", "invalid number at line 1 column 2"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"point without digit", "1.x", "invalid number at line 1 column 3"},
      {"exponent without digit", "1ex", "invalid number at line 1 column 3"},
      {"too large", "1e999", "number out of range at line 1 column 5"},
      {"too large negative in list", "[-1e400]", "number out of range at line 1 column 7"},
      {"tab in string", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"line feed in string", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"number as key", "{1:2}", "key must be a string at line 1 column 2"},
      {"comma as first key", "{,}", "key must be a string at line 1 column 2"},
      {"leading surrogate then quote", "\"\\ud800\"",
       "unexpected end of hex escape at line 1 column 8"},
      {"leading surrogate then other escape", "\"\\ud800\\n\"",
       "unexpected end of hex escape at line 1 column 9"},
      {"trailing surrogate alone", "\"\\udc00\"",
       "lone leading surrogate in hex escape at line 1 column 7"},
      {"leading surrogate then no trailing one", "\"\\ud800\\u0041\"",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"comma before bracket", "[1,]", "trailing comma at line 1 column 4"},
      {"comma before brace", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"second document", "{}{}", "trailing characters at line 1 column 3"},
      {"extra bracket", "[]]", "trailing characters at line 1 column 3"},
      {"position on a later line", "[\n  1,\n  x\n]", "expected value at line 3 column 3"},
      {"128 levels", nested(128), "recursion limit exceeded at line 1 column 128"},
  };
  for (const Case& c : cases) {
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

  std::string deeper;
  for (int i = 0; i < 128; ++i) deeper += "{\"a\":";
  EXPECT_EQ(parse_error(deeper + "1" + std::string(128, '}')),
            "recursion limit exceeded at line 1 column 636");

  // The limit is on depth, not on how many containers the text opens in all.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += (i ? "," : "") + nested(100);
  EXPECT_TRUE(parse(wide + "]"));
}

TEST(Reader, NumbersKeepTheirForm) {
  struct Case {
    const char* text;
    Value expected;
  };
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
  auto v = parse(R"( { "b" : 1 , "a" : [ true , false , null ] , "b" : 2 } )");
  ASSERT_TRUE(v) << v.error().to_string();
  const Value expected(
      Object{{"a", Value(Array{Value(true), Value(false), Value()})}, {"b", Value(2)}});
  EXPECT_EQ(*v, expected);
}

// The fast reader takes these containers itself; what it builds must be what the exact reader
// builds, member order and number forms included.
TEST(Reader, FastReaderAgreesWithTheExactReader) {
  std::string many_members = "{";
  for (int i = 40; i >= 0; --i) {
    many_members += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  }
  many_members.back() = '}';
  // Objects of a few shapes over and over: the same names in the same order (one with a repeated
  // name), the same names in another order, one name more, sixteen and seventeen names.
  std::string shapes = "[";
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    shapes += R"({"b":)" + n + R"(,"a":[)" + n + R"(],"b":"x)" + n + R"(","c":{}},)";
    shapes += R"({"c":)" + n + R"(,"a":)" + n + R"(,"b":)" + n + "},";
    shapes += R"({"c":)" + n + R"(,"a":)" + n + R"(,"b":)" + n + R"(,"d":null},)";
    for (int size : {16, 17}) {
      shapes += "{";
      for (int k = size; k > 0; --k) shapes += "\"m" + std::to_string(k) + "\":" + n + ",";
      shapes.back() = '}';
      shapes += ",";
    }
  }
  shapes.back() = ']';
  struct Case {
    const char* name;
    std::string text;
    bool fast;  // the fast reader takes it (else the exact reader reads it alone)
  };
  const Case cases[] = {
      {"integers",
       "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,"
       "-9223372036854775809,12345678901234567890,99999999999999999999,1.5,-2.5e-3]",
       true},
      {"doubles on both sides of the short conversion",
       "[0.1,-0.0,0e0,1e22,1e23,1e-22,1e-23,9007199254740992.5,9007199254740993e-3,"
       "0.30000000000000004,1234567890123456789.0,12345678901234567890.5,"
       "0.00000000000000000000000000123,2.2250738585072014e-308,1.7976931348623157e308,"
       "123.4567890123456789012,5e-324,-6.02214076E+23,1E0,1e+5,-1.5E-7]",
       true},
      {"escapes after and across sixteen-byte runs",
       R"(["0123456789abcdefghij\"k","0123456789abcde\\","0123456789abcdef\n",)"
       R"("0123456789abcdefghijklmnopqrstuvwxyz\u00e9ABCDEFGHIJKLMNOP\/QRSTUVWXYZ0123456789",)"
       R"("\t0123456789abcdefghijklmnopqrstuv\ud83d\ude00","\\\\\\\\\\\\\\\\\\"])",
       true},
      {"a double too small", "[4e-400,1]", false},
      {"escapes",
       R"(["a\"b\\c\/d\b\f\n\r\t","\u00e9\u2603\ud83d\ude00","plain","",)"
       "\"caf\xc3\xa9\"]",
       true},
      {"unsorted and repeated names", R"({"b":1,"a":{"z":[],"y":{}},"b":[2],"":0,"\u0041":1})",
       true},
      {"many members, sorted by the long path", many_members, true},
      {"objects of a few shapes, over and over", shapes, true},
      {"names alike in their first eight or sixteen bytes",
       R"({"service-10":1,"service-9":2,"service-10":3,"abcdefghijklmnopq":4,"abcdefghijklmnop":5,)"
       R"("abcdefghijklmnopr":6,"ab\u0000":7,"ab":8,"ab\u0001":9,"a\u00e9":10,"az":11,"":12})",
       true},
      {"strings and blanks across sixteen-byte runs",
       "[\"0123456789abcde\",\"0123456789abcdef\",\"0123456789abcdef0\",\"0123456789abcdef\\n\","
       "                 \"\xe6\x97\xa5\xe6\x9c\xac"
       "0123456789\"\n\n\t\t\r                  ]",
       true},
      {"blanks everywhere", " {\n \"a\" :\t[ 1 ,\r\n 2 ] , \"b\" : { } } ", true},
      {"deepest accepted", std::string(127, '[') + std::string(127, ']'), true},
  };
  for (const Case& c : cases) {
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
