/*
 * Tests the writers against parse. write_compact and write_indented must sort object members,
 * indent two blanks per level, escape only what JSON requires, and write numbers that read back as
 * the same kind and value. Doubles must use their shortest digits, in plain layout or exponent
 * layout by magnitude. The streaming Writer must instead keep members in the order its calls give
 * them. Most cases parse the written text again and compare it with the value that was written.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "json/reader.h"

namespace tarnwick::json {
namespace {

// Members are built in the order b, a, c, so the sorted output shows that the writer reorders
// them.
Value sample() {
  return Value(Object{
      {"b", Value(Array{Value(1), Value(-2), Value(2.5), Value(), Value(true)})},
      {"a", Value(Object{})},
      {"c", Value(Object{{"e", Value(Array{})}, {"d", Value("x")}})},
  });
}

TEST(Writer, CompactHasNoBlanksAndSortsMembers) {
  EXPECT_EQ(write_compact(sample()), R"({"a":{},"b":[1,-2,2.5,null,true],"c":{"d":"x","e":[]}})");
}

// Empty containers are written as [] or {} with no line break, and a scalar alone is written with
// no indentation.
TEST(Writer, IndentedUsesTwoBlanksPerLevel) {
  const std::string expected =
      "{\n"
      "  \"a\": {},\n"
      "  \"b\": [\n"
      "    1,\n"
      "    -2,\n"
      "    2.5,\n"
      "    null,\n"
      "    true\n"
      "  ],\n"
      "  \"c\": {\n"
      "    \"d\": \"x\",\n"
      "    \"e\": []\n"
      "  }\n"
      "}";
  EXPECT_EQ(write_indented(sample()), expected);
  EXPECT_EQ(write_indented(Value(Array{})), "[]");
  EXPECT_EQ(write_indented(Value(7)), "7");
}

// Each expected text is parsed back and must give the original string, so the escapes written are
// valid JSON ones.
TEST(Writer, StringsEscapeOnlyWhatJsonRequires) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\0\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"solidus and DEL stay", "/\x7f", "\"/\x7f\""},
      {"non-ASCII stays", "\xC3\xA9\xD0\x96\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xD0\x96\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_compact(Value(c.text)), c.expected);
    auto back = parse(c.expected);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->as_string(), c.text);
  }
}

// An integral double is written with ".0" so that it reads back as a double rather than an
// integer. The kind check below depends on this. NaN and infinities have no JSON form and are
// written as null.
TEST(Writer, NumbersReadBackAsTheSameKindAndValue) {
  struct Case {
    Value value;
    const char* expected;
  };
  const Case cases[] = {
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(0), "0"},
      {Value(1.0), "1.0"},
      {Value(100.0), "100.0"},
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1e21"},
      {Value(1e-7), "1e-7"},
      {Value(-2.5e-300), "-2.5e-300"},
      {Value(1.5e300), "1.5e300"},
      {Value(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {Value(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(write_compact(c.value), c.expected);
    auto back = parse(c.expected);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->kind(), c.value.kind());
    EXPECT_EQ(*back, c.value);
  }
  EXPECT_EQ(write_compact(Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(write_compact(Value(-std::numeric_limits<double>::infinity())), "null");
}

TEST(Writer, DoublesUseTheirShortestDigitsInTheCommonLayout) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {100000.0, "100000.0"},
      {12.0, "12.0"},
      {1000000000000000.0, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234567e19, "1.2345678901234567e19"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {9007199254740993.0, "9007199254740992.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {12.34, "12.34"},
      {-12.34, "-12.34"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1e-6"},
      {-0.0000015, "-1.5e-6"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-1e-300, "-1e-300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(write_compact(Value(c.value)), c.expected);
  }
}

// Any finite double reads back as the same double, and no shorter digit string would.
TEST(Writer, RandomDoublesReadBackEqualFromTheirShortestDigits) {
  // Random 64-bit patterns reinterpreted as doubles cover subnormals, both zeros and extreme
  // exponents. NaN and infinity patterns are skipped.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    const std::string text = write_compact(Value(d));
    SCOPED_TRACE(text);
    ASSERT_EQ(text.find('+'), std::string::npos);
    auto back = parse(text);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_TRUE(back->is_double());
    // Comparing the bits rather than the values also tells -0.0 from 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back->as_double()), std::bit_cast<std::uint64_t>(d));

    // Collects the significant digits before any 'e', dropping leading zeros (always keeping one)
    // and trailing zeros. For example "0.00012" gives "000012", then "12", and "1.5e300" gives
    // "15".
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits.size() < 2) continue;
    char shorter[64];
    // "%.*e" with precision n - 2 prints n - 1 significant digits. For the digits "125" it prints
    // two, "1.2e.." or "1.3e..", and that shorter form must not read back as d.
    std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2, d);
    ASSERT_NE(std::strtod(shorter, nullptr), d) << shorter << " reads back too";
  }
}

// These texts are already compact with sorted members, so writing them back must reproduce them
// byte for byte. The indented form is only required to read back equal.
TEST(Writer, ParsedTextWritesBackAndReadsBackEqual) {
  const char* texts[] = {
      R"({"a":[1,2.5,-3,"\u0007\"",{"b":null}],"c":{},"d":[],"e":false})",
      R"([[[[]]],{"":""},-0.0,1e-7,123456789012345678])",
      R"("plain")",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(write_compact(*v), text);
    auto indented_back = parse(write_indented(*v));
    ASSERT_TRUE(indented_back);
    EXPECT_EQ(*indented_back, *v);
  }
}

// Members come out in call order (z, a, m, e), but the Value passed to value() is written sorted,
// so p comes before q. key() and the value calls return the Writer, which lets them chain.
TEST(StreamingWriter, KeepsTheCallersMemberOrder) {
  for (Style style : {Style::Compact, Style::Indented}) {
    Writer w(style);
    w.begin_object();
    w.key("z").unsigned_integer(1);
    w.key("a").begin_array().string("x").signed_integer(-5).floating(2.0).null().boolean(false);
    w.end_array();
    w.key("m").begin_object().end_object();
    w.key("e").begin_array().end_array();
    w.key("v").value(Value(Object{{"q", Value(Array{Value(1)})}, {"p", Value()}}));
    w.end_object();
    if (style == Style::Compact) {
      EXPECT_EQ(w.text(),
                R"({"z":1,"a":["x",-5,2.0,null,false],"m":{},"e":[],"v":{"p":null,"q":[1]}})");
    } else {
      EXPECT_EQ(w.text(),
                "{\n"
                "  \"z\": 1,\n"
                "  \"a\": [\n"
                "    \"x\",\n"
                "    -5,\n"
                "    2.0,\n"
                "    null,\n"
                "    false\n"
                "  ],\n"
                "  \"m\": {},\n"
                "  \"e\": [],\n"
                "  \"v\": {\n"
                "    \"p\": null,\n"
                "    \"q\": [\n"
                "      1\n"
                "    ]\n"
                "  }\n"
                "}");
    }
  }
}

// A default-constructed Writer writes compactly, and take() answers the finished text.
TEST(StreamingWriter, WritesTopLevelArraysOfObjects) {
  Writer w;
  w.begin_array();
  w.begin_object().key("a").string("1").end_object();
  w.begin_object().end_object();
  w.end_array();
  EXPECT_EQ(w.take(), R"([{"a":"1"},{}])");
}

}  // namespace
}  // namespace tarnwick::json
