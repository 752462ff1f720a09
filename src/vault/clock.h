#pragma once

// UTC instants, their RFC 3339 text, and the clock.
//
// now() reads the system clock, or the source installed with set_clock_source / ScopedClockOverride
// (tests use that to control time). The source is process-wide and guarded by a mutex, so now() may
// be called from any thread; install and remove sources only while no other thread reads the clock.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// Seconds since 1970-01-01T00:00:00Z (negative before) plus 0..999'999'999 nanoseconds. Any year
// from 0000 to 9999 is representable in text; parse_rfc3339 gives nothing outside that range.
struct UtcInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

// "2026-03-01T09:00:00Z": four-digit year, then a fraction of 0, 3, 6 or 9 digits (none when the
// nanoseconds are zero, else the fewest of 3/6/9 that hold them exactly), then "Z".
std::string format_rfc3339(UtcInstant instant);
// The same layout ending in "+00:00" instead of "Z".
std::string format_rfc3339_offset(UtcInstant instant);

// RFC 3339 date and time with any offset, converted to UTC: YYYY-MM-DD, "T" (also "t" or a blank),
// hh:mm:ss, an optional fraction of one or more digits (beyond nine ignored), then "Z", "z" or
// +hh:mm / -hh:mm. Failure texts: "input contains invalid characters", "premature end of input",
// "trailing input", "input is out of range" (a field out of its range, a day the month lacks, or an
// instant outside the years 0000 to 9999 once converted to UTC). A leap second (second 60, only in
// the last minute of a UTC day) is held as the instant after it: 2016-12-31T23:59:60.5Z reads as
// 2017-01-01T00:00:00.5Z and is written back so.
std::expected<UtcInstant, std::string> parse_rfc3339(std::string_view text);

// The current time, with nanoseconds.
UtcInstant now();

using ClockSource = std::function<UtcInstant()>;

// Installs `source` for now(); an empty function restores the system clock.
void set_clock_source(ClockSource source);

// Installs a source for its lifetime and restores the previous one afterwards.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(ClockSource source);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  ClockSource previous_;
};

}  // namespace tarnwick
