/*
 * Checks the UTC time functions from the clock header: formatting an instant in RFC 3339 with a
 * "Z" or "+00:00" suffix, parsing RFC 3339 text with any offset back to a UTC instant, the error
 * texts a bad text gets, and the `now()` clock with its overrides. The table tests pin exact
 * texts. The random test checks, over the whole four-digit year range, that every formatted
 * instant parses back to itself. The last test needs overrides to nest and unwind in scope order
 * and `set_clock_source(nullptr)` to return to the system clock.
 */
#include "vault/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/test_support.h"

namespace tarnwick {
namespace {

// Both bounds serve as table cases and as the range of the random test, so every instant formatted
// here writes a four-digit year.
constexpr std::int64_t year_0000 = -62'167'219'200;      // 0000-01-01T00:00:00Z
constexpr std::int64_t year_9999_end = 253'402'300'799;  // 9999-12-31T23:59:59Z

// The fraction is written in groups of three digits, and only as many groups as it needs:
// 250,000,000 ns gives ".250", 250,000 ns gives ".000250", 250 ns gives ".000000250", and zero
// gives no fraction at all.
TEST(Clock, FormatsUtcWithTheFewestFractionDigits) {
  struct Case {
    UtcInstant instant;
    const char* z_form;
    const char* offset_form;
  };
  // Each case is checked three ways: its "Z" form, its "+00:00" form, and parsing the "Z" form
  // back to the same instant.
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00+00:00"},
      {{1'772'356'500, 250'000'000}, "2026-03-01T09:15:00.250Z", "2026-03-01T09:15:00.250+00:00"},
      {{1'772'356'500, 250'000}, "2026-03-01T09:15:00.000250Z", "2026-03-01T09:15:00.000250+00:00"},
      {{1'772'356'500, 250},
       "2026-03-01T09:15:00.000000250Z",
       "2026-03-01T09:15:00.000000250+00:00"},
      {{1'772'356'500, 100},
       "2026-03-01T09:15:00.000000100Z",
       "2026-03-01T09:15:00.000000100+00:00"},
      {{1'772'356'500, 999'999'999},
       "2026-03-01T09:15:00.999999999Z",
       "2026-03-01T09:15:00.999999999+00:00"},
      {{-1, 0}, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59+00:00"},
      {{1'709'208'000, 0}, "2024-02-29T12:00:00Z", "2024-02-29T12:00:00+00:00"},
      {{year_0000, 0}, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
      {{year_9999_end, 1'000'000}, "9999-12-31T23:59:59.001Z", "9999-12-31T23:59:59.001+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z_form);
    EXPECT_EQ(format_rfc3339(c.instant), c.z_form);
    EXPECT_EQ(format_rfc3339_offset(c.instant), c.offset_form);
    // Parsing the "Z" text must give back the seconds and nanoseconds exactly, so a formatted
    // fraction never loses digits.
    auto back = parse_rfc3339(c.z_form);
    ASSERT_OK(back);
    EXPECT_EQ(*back, c.instant);
  }
}

// Offsets are subtracted to reach UTC. For example, 01:30 at -08:45 plus 8 h 45 min gives 10:15Z,
// and +01:00 just after midnight moves back to the previous year. Lowercase "t" and "z" and a
// blank in place of "T" are accepted, but `format_rfc3339` always writes the canonical form. A
// fraction longer than nine digits is reduced to nine.
TEST(Clock, ParsesAnyOffsetIntoUtc) {
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {
      {"2026-03-01T11:00:00+02:00", "2026-03-01T09:00:00Z"},
      {"2026-03-01T01:30:00-08:45", "2026-03-01T10:15:00Z"},
      {"2026-01-01T00:30:00+01:00", "2025-12-31T23:30:00Z"},
      {"2026-03-01T09:00:00-00:00", "2026-03-01T09:00:00Z"},
      {"2026-03-01t09:00:00z", "2026-03-01T09:00:00Z"},
      {"2026-03-01 09:00:00Z", "2026-03-01T09:00:00Z"},
      {"2026-03-01T09:00:00.5Z", "2026-03-01T09:00:00.500Z"},
      {"2026-03-01T09:00:00.1234567891234Z", "2026-03-01T09:00:00.123456789Z"},
      {"2026-03-01T09:00:00.000000000+00:00", "2026-03-01T09:00:00Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      // A leap second is held as the instant after it.
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},
      {"2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z"},
      {"2017-01-01T00:59:60.25+01:00", "2017-01-01T00:00:00.250Z"},
      {"2015-06-30T18:29:60-05:30", "2015-07-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto instant = parse_rfc3339(c.text);
    ASSERT_OK(instant);
    EXPECT_EQ(format_rfc3339(*instant), c.utc);
  }
}

// `parse_rfc3339` reports one of four fixed texts. Truncated input gives "premature end", a wrong
// character gives "invalid characters", text after a complete time gives "trailing input", and a
// field or result outside its range gives "out of range".
TEST(Clock, RefusesBadTimeTextsWithTheClockTexts) {
  const std::string invalid = "input contains invalid characters";
  const std::string too_short = "premature end of input";
  const std::string too_long = "trailing input";
  const std::string out_of_range = "input is out of range";
  struct Case {
    const char* text;
    const std::string& expected;
  };
  // Some traced distinctions: "09:00:00." runs out of text, while "09:00:00.Z" has a non-digit
  // where a fraction digit must be. An offset "+02" that stops short is too short, while "+0200"
  // without a colon is invalid. A leap second is out of range wherever its UTC time is not
  // 23:59:60, and at 9999-12-31 the instant after it would leave year 9999.
  const Case cases[] = {
      {"", too_short},
      {"2026-03-01", too_short},
      {"2026-03-01T09:00:00", too_short},
      {"2026-03-01T09:00:00.", too_short},
      {"2026-03-01T09:00:00+02", too_short},
      {"2026-3-01T09:00:00Z", invalid},
      {"2026-03-01X09:00:00Z", invalid},
      {"2026-03-01T09:00:00.Z", invalid},
      {"2026-03-01T09:00:00 Z", invalid},
      {"2026-03-01T09:00:00+0200", invalid},
      {"x", invalid},
      {"2026-03-01T09:00:00Zjunk", too_long},
      {"2026-03-01T09:00:00+02:00 ", too_long},
      {"2026-13-01T00:00:00Z", out_of_range},
      {"2026-00-01T00:00:00Z", out_of_range},
      {"2026-04-31T00:00:00Z", out_of_range},
      {"2026-02-29T00:00:00Z", out_of_range},
      {"1900-02-29T00:00:00Z", out_of_range},
      {"2026-03-01T24:00:00Z", out_of_range},
      {"2026-03-01T09:60:00Z", out_of_range},
      {"2026-03-01T09:00:60Z", out_of_range},
      {"2026-03-01T23:59:60+01:00", out_of_range},  // 22:59:60 in UTC: no leap second there
      {"2026-03-01T23:59:61Z", out_of_range},
      {"9999-12-31T23:59:60Z", out_of_range},
      {"2026-03-01T09:00:00+24:00", out_of_range},
      // Converted to UTC these leave the years that four digits can write.
      {"0000-01-01T00:00:00+00:01", out_of_range},
      {"9999-12-31T23:59:59-00:01", out_of_range},
      // The first failure in text order wins.
      {"2026-13-01T09:00:00Zjunk", out_of_range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto instant = parse_rfc3339(c.text);
    ASSERT_FALSE(instant);
    EXPECT_EQ(instant.error(), c.expected);
  }
}

TEST(Clock, EveryWrittenInstantReadsBackTheSame) {
  // The fixed seed makes every run draw the same 20,000 instants.
  std::mt19937_64 random(20260301);
  std::uniform_int_distribution<std::int64_t> seconds(year_0000, year_9999_end);
  std::uniform_int_distribution<std::uint32_t> nanos(0, 999'999'999);
  for (int i = 0; i < 20'000; ++i) {
    std::uint32_t ns = nanos(random);
    // Cycling over i % 4 gives full nanoseconds, whole milliseconds, whole microseconds and zero,
    // so fractions of nine, three and six digits and no fraction are each exercised.
    if (i % 4 == 1) ns -= ns % 1'000'000;
    if (i % 4 == 2) ns -= ns % 1'000;
    if (i % 4 == 3) ns = 0;
    const UtcInstant instant{seconds(random), ns};
    const std::string text = format_rfc3339(instant);
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    ASSERT_EQ(*back, instant) << text;
    // The "+00:00" form is parsed as well, so both writers round-trip across the full range.
    auto offset_back = parse_rfc3339(format_rfc3339_offset(instant));
    ASSERT_TRUE(offset_back);
    ASSERT_EQ(*offset_back, instant);
  }
}

// `now()` falls back to the system clock only when no override or clock source is set.
TEST(Clock, NowReadsTheSystemClockUnlessOverridden) {
  const UtcInstant first = now();
  EXPECT_LT(first.nanoseconds, 1'000'000'000u);
  EXPECT_GT(first.seconds, 1'700'000'000);  // after 2023

  {
    std::int64_t ticks = 0;
    // The outer source counts its calls through `ticks`, which shows later which source answered
    // each call.
    ScopedClockOverride outer([&] { return UtcInstant{100 + ticks++, 5}; });
    EXPECT_EQ(now(), (UtcInstant{100, 5}));
    EXPECT_EQ(now(), (UtcInstant{101, 5}));
    {
      ScopedClockOverride inner([] { return UtcInstant{7, 0}; });
      EXPECT_EQ(now(), (UtcInstant{7, 0}));
    }
    // The result is 102, not 103, so the inner override's call never reached the outer source. The
    // outer source resumes once the inner one leaves scope.
    EXPECT_EQ(now(), (UtcInstant{102, 5}));
  }
  // After both overrides have left scope, the system clock answers again, so time cannot run
  // before the first reading.
  EXPECT_GE(now(), first);

  // `set_clock_source` installs a source without a scope. Passing `nullptr` removes it again and
  // restores the system clock.
  set_clock_source([] { return UtcInstant{1, 2}; });
  EXPECT_EQ(now(), (UtcInstant{1, 2}));
  set_clock_source(nullptr);
  EXPECT_GE(now(), first);
}

}  // namespace
}  // namespace tarnwick
