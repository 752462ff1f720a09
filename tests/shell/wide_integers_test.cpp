/*
 * Tests holds_wide_integer, which reports whether a reply text holds an integer literal outside
 * ±(2^53 − 1), the range a double stores exactly. Only bare integer literals count: numbers with a
 * fraction or exponent, digits inside strings or member names, and an empty text all answer false.
 * The string cases check that escaped quotes and backslashes do not throw off where a string ends.
 */
#include "shell/wide_integers.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(WideIntegers, TellsIntegersBeyondTheSafeRangeFromEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    bool wide;
  };
  // Boundary: 9007199254740991 is 2^53 − 1 and stays safe, while one more, or the same magnitude
  // negated plus one, is wide.
  const Case cases[] = {
      {"largest safe integer", R"({"ok":9007199254740991})", false},
      {"2^53", R"({"ok":9007199254740992})", true},
      {"negative largest safe", R"({"ok":-9007199254740991})", false},
      {"negative 2^53", R"({"ok":[-9007199254740992]})", true},
      {"largest unsigned 64-bit", R"({"ok":{"id":18446744073709551615}})", true},
      {"smallest signed 64-bit", R"({"ok":-9223372036854775808})", true},
      {"fifteen digits", R"({"ok":999999999999999})", false},
      {"seventeen digits after other values", R"({"ok":[1,-2,0,true,null,10000000000000000]})",
       true},
      {"double with many digits", R"({"ok":1.2345678901234567e19})", false},
      {"double of integer value", R"({"ok":12345678901234567168.0})", false},
      {"exponent", R"({"ok":[1e21,-5e-324,1E+300]})", false},
      {"digits in a string", R"({"ok":"12345678901234567890"})", false},
      {"digits in a name", R"({"ok":{"12345678901234567890":1}})", false},
      {"escaped quote before digits in a string", R"({"ok":"say \"12345678901234567890\" \\"})",
       false},
      {"wide integer after a string ending in a backslash",
       R"({"ok":["a\\",12345678901234567890]})", true},
      {"unicode escape", R"({"err":"\u0022 9007199254740993"})", false},
      {"empty reply", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case states on its own whether a wide integer is present, so the order of values in the
    // text must not matter.
    EXPECT_EQ(holds_wide_integer(c.text), c.wide);
  }
}

}  // namespace
}  // namespace tarnwick
