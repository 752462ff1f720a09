/*
 * Checks the text helpers with tables of input and expected output. Each row is named with
 * SCOPED_TRACE so a failure identifies the row. The tables cover full Unicode lowering, Unicode
 * white-space trimming, ASCII-only case handling, UTF-8 validation, and the path-name rule that
 * sorts a name into None, Empty or Invalid.
 */
#include "vault/text.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Lowering may lengthen the text, as the "grows" row shows. It treats a final sigma differently
// from one inside a word, and it never trims blanks, which stay a separate step.
TEST(ToLowerFull, FullUnicodeMappingWithFinalSigmaAndNoTrimming) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Inputs are hex escapes so the exact bytes are fixed. A hex escape swallows every hex digit
  // that follows it, and 'e' is a hex digit, so "Stra\xc3\x9f" and "e" are split into two adjacent
  // literals to keep the 'e' a letter.
  const Case cases[] = {
      {"ASCII", "Payments UAT", "payments uat"},
      {"final sigma", "\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
      {"sigma alone", "\xce\xa3", "\xcf\x83"},
      {"sigma inside a word", "\xce\xa3\xce\x91\xce\xa3\xce\x91",
       "\xcf\x83\xce\xb1\xcf\x83\xce\xb1"},
      {"dotted capital I grows", "\xc4\xb0", "i\xcc\x87"},
      {"sharp s unchanged",
       "Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},
      {"capital ring A", "\xc3\x85SA", "\xc3\xa5sa"},
      {"blanks kept", "  Dev \xe3\x80\x80", "  dev \xe3\x80\x80"},
      {"empty", "", ""},
  };
  // SCOPED_TRACE attaches the row name to any failure raised in this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_lower_full(c.in), c.out);
  }
}

// The zero-width row shows that not every invisible character counts as white space. The
// invalid-UTF-8 row shows that a bad leading byte ends trimming at the front, while the trailing
// blank is still removed.
TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII blanks", " \t\n\r\v\fname \n", "name"},
      {"ideographic space", "\xe3\x80\x80name\xe3\x80\x80", "name"},
      {"no-break and em spaces", "\xc2\xa0\xe2\x80\x83name\xe2\x80\xa8", "name"},
      {"inner space kept", " a b ", "a b"},
      {"zero-width space is not white space",
       "\xe2\x80\x8b"
       "a",
       "\xe2\x80\x8b"
       "a"},
      {"only white space", " \xe3\x80\x80 ", ""},
      {"invalid UTF-8 stops the trim", "\xff a ", "\xff a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
}

TEST(AsciiCase, LowersAndComparesAsciiLettersOnly) {
  // Only ASCII letters change; multi-byte sequences pass through byte for byte.
  EXPECT_EQ(ascii_lower("DEV-\xc3\x84rger"), "dev-\xc3\x84rger");
  EXPECT_TRUE(ascii_iequals("Development", "DEVELOPMENT"));
  EXPECT_TRUE(ascii_iequals("", ""));
  // Non-ASCII letters that differ only in case still compare unequal.
  EXPECT_FALSE(ascii_iequals("\xc3\x84rger", "\xc3\xa4rger"));
  // Texts of different length are never equal, even when one is a prefix of the other.
  EXPECT_FALSE(ascii_iequals("dev", "devx"));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // 0x40/0x60 differ by the case bit but are not letters
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // std::string("a\0b", 3) uses the length constructor because the pointer-only constructor would
  // stop at the NUL. The remaining rows cover overlong forms, a surrogate, a value above the top
  // code point, a truncated sequence and bad continuation bytes.
  const Case cases[] = {
      {"ASCII and NUL", std::string("a\0b", 3), true},
      {"two to four bytes", "\xc3\xa5\xe2\x80\x94\xf0\x9f\x94\x91", true},
      {"largest code point", "\xf4\x8f\xbf\xbf", true},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short", "\xe2\x80", false},
      {"bad continuation", "\xe2\x28\xa1", false},
      {"FF byte", "\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(CheckPathName, AppliesTheNameRule) {
  struct Case {
    const char* name;
    std::string in;
    NameProblem problem;
  };
  // Padded names pass, so the rule trims before judging. A name of only white space, ideographic
  // space included, is Empty rather than Invalid. Dot-only names are refused even with blanks
  // between the dots, while ".env" is accepted.
  const Case cases[] = {
      {"plain", "Payments", NameProblem::None},
      {"inner blank and dot", "my app.v2", NameProblem::None},
      {"non-ASCII", "\xc3\x85sa", NameProblem::None},
      {"padded", "  prod  ", NameProblem::None},
      {"empty", "", NameProblem::Empty},
      {"blanks", "   ", NameProblem::Empty},
      {"ideographic space", "\xe3\x80\x80", NameProblem::Empty},
      {"slash", "a/b", NameProblem::Invalid},
      {"backslash", "a\\b", NameProblem::Invalid},
      {"drive prefix", "c:payments", NameProblem::Invalid},
      {"two dots inside", "a..b", NameProblem::Invalid},
      {"dot", ".", NameProblem::Invalid},
      {"dot padded", " . ", NameProblem::Invalid},
      {"dots with a blank", ". .", NameProblem::Invalid},
      {"dots with an ideographic space", ".\xe3\x80\x80.", NameProblem::Invalid},
      {"dot-file name", ".env", NameProblem::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_path_name(c.in), c.problem);
  }
}

}  // namespace
}  // namespace tarnwick
