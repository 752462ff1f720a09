// CanonicalScan against its definition: a text is in the writer's form exactly when the Reader
// reads it and write_compact gives the same bytes back; a copy of a text is write_compact of what
// the Reader reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "json/canonical.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tarnwick::json {
namespace {

bool reads_back_as_itself(const std::string& text) {
  auto value = parse(text);
  return value && write_compact(*value) == text;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(CanonicalScan, TellsTheWritersFormFromEveryOther) {
  struct Case {
    const char* name;
    std::string text;
    bool canonical;
  };
  const Case cases[] = {
      {"literals", R"([null,true,false])", true},
      {"integers at the ends of the range", R"([0,18446744073709551615,-9223372036854775808,-1])",
       true},
      {"integer past u64", "18446744073709551616", false},
      {"negative past i64", "-9223372036854775809", false},
      {"minus zero", "-0", false},
      {"doubles in the writer's form", R"([1.0,-0.0,0.0001,1e21,1.5e-7,5e-324,100000.0])", true},
      {"trailing zero", "1.50", false},
      {"16 digits that read back", "9007199254740992.0", true},
      {"16 digits that do not", "9007199254740993.0", false},
      {"exponent not the writer's", "1E21", false},
      {"exponent with plus", "1e+21", false},
      {"exponent where the writer writes decimals", "1e2", false},
      {"integer-valued double without .0", "1e0", false},
      {"underflow to zero", "1e-400", false},
      {"out of range", "1e400", false},
      {"writer's escapes", R"("\"\\\b\t\n\f\r\u0000\u001f\u0001")", true},
      {"escaped slash", R"("\/")", false},
      {"escaped letter", R"("\u0041")", false},
      {"upper-case hex", R"("\u001F")", false},
      {"long form of a short escape", R"("\u0008")", false},
      {"escaped non-ASCII", R"("\u00e9")", false},
      {"surrogate pair", R"("\ud83d\ude00")", false},
      {"raw UTF-8 and DEL", "\"caf\xc3\xa9 \x7f /\"", true},
      {"raw control byte", "\"a\x01\"", false},
      {"members in byte order", R"({"":0,"A":1,"a":2,"b":{},"\u00e9":3})", false},
      {"members ascending, raw non-ASCII last", "{\"A\":1,\"a\":2,\"\xc3\xa9\":3}", true},
      {"members out of order", R"({"b":1,"a":2})", false},
      {"repeated member", R"({"a":1,"a":1})", false},
      {"escaped names compare decoded", R"({"\"":1,"!":2})", false},
      {"escaped names in decoded order", R"({"!":2,"\"":1,"\\":3})", true},
      {"a blank", R"({"a": 1})", false},
      {"a blank after the value", "1 ", false},
      {"empty containers", R"([{},[],""])", true},
      {"127 levels", nested(127), true},
      {"128 levels", nested(128), false},
      {"trailing comma", "[1,]", false},
      {"leading zero", "01", false},
      {"not JSON", "nul", false},
  };
  CanonicalScan scan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan.whole(c.text), c.canonical);
    EXPECT_EQ(reads_back_as_itself(c.text), c.canonical);
  }

  // Nesting counts from the levels already open around the value, as the Reader's does.
  EXPECT_TRUE(scan.whole(nested(126), 1));
  EXPECT_FALSE(scan.whole(nested(127), 1));
  std::size_t index = 0;
  std::size_t members = 0;
  EXPECT_TRUE(scan.object(R"({"a":{"x":1,"y":2},"b":[{"z":3}]})", index, 0, members));
  EXPECT_EQ(members, 2u);
}

// Random texts that are often in the writer's form and often just off it: blanks, members out of
// order or repeated, escapes and numbers in other spellings.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {}

  std::string value(int depth) {
    std::string out;
    blank(out);
    switch (pick(depth > 0 ? 8 : 6)) {
      case 0:
        out += pick_of({"null", "true", "false"});
        break;
      case 1:
        out += pick_of({"0", "7", "-12", "18446744073709551615", "18446744073709551616",
                        "-9223372036854775808", "-9223372036854775809", "-0", "123456789"});
        break;
      case 2: {
        if (pick(2) == 0) {
          std::uniform_real_distribution<double> d(-1e6, 1e6);
          std::string text;
          append_double(text, pick(2) == 0 ? d(random_) : d(random_) * 1e-12);
          out += text;
        } else {
          out += pick_of({"1.50", "1E5", "1e+5", "1e21", "2.5e-8", "0.1", "1.0", "-0.0", "1e-400",
                          "3.0e2", "100000000000000000.0", "1e16"});
        }
        break;
      }
      case 3:
      case 4:
      case 5:
        out += string();
        break;
      case 6: {
        out += '[';
        const int n = pick(4);
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          out += value(depth - 1);
        }
        blank(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const int n = pick(5);
        // Mostly ascending names, so whole objects often come out canonical.
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(name());
        if (pick(3) != 0) std::sort(names.begin(), names.end());
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          blank(out);
          out += names[static_cast<std::size_t>(i)];
          blank(out);
          out += ':';
          out += value(depth - 1);
        }
        blank(out);
        out += '}';
        break;
      }
    }
    blank(out);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  const char* pick_of(std::initializer_list<const char*> options) {
    return options.begin()[pick(static_cast<int>(options.size()))];
  }
  void blank(std::string& out) {
    if (pick(40) == 0) out += pick_of({" ", "\n", "\t", "\r"});
  }
  std::string string() {
    std::string out = "\"";
    const int n = pick(5);
    for (int i = 0; i < n; ++i) {
      out += pick_of({"a", "Z", "host", "/", "\xc3\xa9", "\xe2\x82\xac", "\\\"", "\\\\", "\\n",
                      "\\t", "\\u0001", "\\u001f", "\\/", "\\u0041", "\\u001F", "\\u0009",
                      "\\ud83d\\ude00", "\x7f", " "});
    }
    return out + "\"";
  }
  // Few distinct names, so repeats happen; escaped spellings sort apart from their raw ones.
  std::string name() {
    return pick_of({"\"a\"", "\"b\"", "\"B\"", "\"\"", "\"a:b\"", "\"\\u0061\"", "\"\\\"\"",
                    "\"\xc3\xa9\"", "\"ab\""});
  }

  std::mt19937 random_;
};

// What copy() makes of a text: write_compact of what the Reader reads, or nothing when the Reader
// refuses it. It may also give up on objects out of order; `copied` counts the texts it took.
void expect_copy_writes_back(CanonicalScan& scan, const std::string& text, int& copied) {
  std::string out = "<";  // what was there before is kept
  std::size_t index = 0;
  const bool done = scan.copy(text, index, 0, out) && index == text.size();
  auto value = parse(text);
  if (!value) {
    EXPECT_FALSE(done) << text;
    return;
  }
  if (!done) return;
  ++copied;
  EXPECT_EQ(out, "<" + write_compact(*value)) << text;
}

TEST(CanonicalScan, AgreesWithReadingAndWritingBack) {
  TextMaker maker(20261216);
  CanonicalScan scan;  // one scanner throughout: its buffers carry over from text to text
  int canonical = 0;
  int copied = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = maker.value(4);
    const bool expected = reads_back_as_itself(text);
    ASSERT_EQ(scan.whole(text), expected) << text;
    canonical += expected ? 1 : 0;
    expect_copy_writes_back(scan, text, copied);
  }
  // Both answers must be common for the comparison to mean anything, and copies of texts not in
  // the writer's form too.
  EXPECT_GT(canonical, 2000);
  EXPECT_LT(canonical, 18000);
  EXPECT_GT(copied - canonical, 2000);
}

// `digits` (no sign, the first not 0) with the point `point` places after the first, spelled
// with an exponent and as plain decimals.
void add_layouts(std::vector<std::string>& texts, const std::string& digits, int point) {
  std::string exponent_form = digits.substr(0, 1);
  if (digits.size() > 1) exponent_form += "." + digits.substr(1);
  texts.push_back(exponent_form + "e" + std::to_string(point - 1));
  const auto n = static_cast<int>(digits.size());
  if (point > 24 || point < -12) return;
  if (point >= n) {
    texts.push_back(digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0");
  } else if (point > 0) {
    texts.push_back(digits.substr(0, static_cast<std::size_t>(point)) + "." +
                    digits.substr(static_cast<std::size_t>(point)));
  } else {
    texts.push_back("0." + std::string(static_cast<std::size_t>(-point), '0') + digits);
  }
}

// Doubles of 1 to 17 significant digits across the exponent range, each in the writer's spelling
// and in the other usual ones (C's %e and %g, too many digits, a trailing zero).
TEST(CanonicalScan, DoublesAgreeWithReadingAndWritingBack) {
  std::mt19937 random(1216);
  CanonicalScan scan;
  int canonical = 0;
  int copied = 0;
  for (int i = 0; i < 20000; ++i) {
    const int digits = std::uniform_int_distribution<int>(1, 17)(random);
    // Half of them near the point, where the layouts change.
    const int exponent = random() % 2 == 0 ? std::uniform_int_distribution<int>(-330, 320)(random)
                                           : std::uniform_int_distribution<int>(-24, 8)(random);
    std::string mantissa = std::to_string(std::uniform_int_distribution<int>(1, 9)(random));
    for (int d = 1; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
    auto value = parse(mantissa + "e" + std::to_string(exponent));
    if (!value || !value->is_double()) continue;
    const double d = value->as_double();
    std::string writers;
    append_double(writers, random() % 2 == 0 ? d : -d);
    char other[64];
    std::vector<std::string> texts{writers, writers + "0"};
    std::snprintf(other, sizeof other, "%.*e", digits - 1, d);
    texts.emplace_back(other);
    std::snprintf(other, sizeof other, "%.*g", digits, d);
    texts.emplace_back(other);
    std::snprintf(other, sizeof other, "%.17g", d);
    texts.emplace_back(other);
    // The digits as typed and the shortest digits, each in the two layouts the writer chooses
    // between, whichever it chose.
    char shortest[32];
    const auto end =
        std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific).ptr;
    const std::string scientific(shortest, end);
    const auto e = scientific.find('e');
    std::string shortest_digits = scientific.substr(0, e);
    shortest_digits.erase(std::remove(shortest_digits.begin(), shortest_digits.end(), '.'),
                          shortest_digits.end());
    add_layouts(texts, shortest_digits, std::stoi(scientific.substr(e + 1)) + 1);
    add_layouts(texts, mantissa, exponent + digits);
    for (const std::string& text : texts) {
      const bool expected = reads_back_as_itself(text);
      ASSERT_EQ(scan.whole(text), expected) << text;
      canonical += expected ? 1 : 0;
      // A number alone has no members to be out of order: every one the Reader reads is copied.
      const int taken = copied;
      expect_copy_writes_back(scan, text, copied);
      if (parse(text)) {
        ASSERT_EQ(copied, taken + 1) << text;
      }
    }
  }
  EXPECT_GT(canonical, 20000);
  EXPECT_GT(copied - canonical, 40000);
}

}  // namespace
}  // namespace tarnwick::json
