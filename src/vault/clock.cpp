#include "vault/clock.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace tarnwick {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms), valid
// far beyond the years we format.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

void append_digits(std::string& out, std::uint64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

std::string format(UtcInstant instant, std::string_view zone) {
  const std::int64_t days = instant.seconds >= 0
                                ? instant.seconds / seconds_per_day
                                : -((-(instant.seconds + 1)) / seconds_per_day) - 1;
  const std::int64_t second_of_day = instant.seconds - days * seconds_per_day;
  const Civil date = civil_from_days(days);

  std::string out;
  out.reserve(40);
  // Years outside 0000-9999 never come from the parser or the clock; give them a sign rather than
  // a wrong four-digit year.
  if (date.year < 0) {
    out.push_back('-');
    append_digits(out, static_cast<std::uint64_t>(-date.year), 4);
  } else {
    if (date.year > 9999) out.push_back('+');
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  }
  out.push_back('-');
  append_digits(out, date.month, 2);
  out.push_back('-');
  append_digits(out, date.day, 2);
  out.push_back('T');
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  out.push_back(':');
  append_digits(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  out.push_back(':');
  append_digits(out, static_cast<std::uint64_t>(second_of_day % 60), 2);

  const std::uint32_t ns = instant.nanoseconds;
  if (ns != 0) {
    out.push_back('.');
    if (ns % 1'000'000 == 0) {
      append_digits(out, ns / 1'000'000, 3);
    } else if (ns % 1'000 == 0) {
      append_digits(out, ns / 1'000, 6);
    } else {
      append_digits(out, ns, 9);
    }
  }
  out += zone;
  return out;
}

// The texts of a refused time text.
constexpr std::string_view invalid = "input contains invalid characters";
constexpr std::string_view too_short = "premature end of input";
constexpr std::string_view too_long = "trailing input";
constexpr std::string_view out_of_range = "input is out of range";

// Reads a time text field by field. The first failure sticks: later calls do nothing, so the
// failure reported is that of the first field in text order that is wrong.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : text_(text) {}

  bool failed() const { return !failure_.empty(); }
  std::string_view failure() const { return failure_; }
  void fail(std::string_view why) {
    if (!failed()) failure_ = why;
  }

  // The next byte, or 0 at the end (and then the failure is a premature end).
  char next_or_fail() {
    if (failed()) return 0;
    if (pos_ == text_.size()) {
      fail(too_short);
      return 0;
    }
    return text_[pos_++];
  }
  bool next_is(char c) const { return !failed() && pos_ < text_.size() && text_[pos_] == c; }
  bool next_is_digit() const {
    return !failed() && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
  }
  void skip() { ++pos_; }
  bool at_end() const { return pos_ == text_.size(); }

  // Exactly `width` digits forming a number within [low, high].
  unsigned field(int width, unsigned low, unsigned high) {
    unsigned value = 0;
    for (int i = 0; i < width && !failed(); ++i) {
      const char c = next_or_fail();
      if (failed()) return 0;
      if (c < '0' || c > '9') {
        fail(invalid);
        return 0;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!failed() && (value < low || value > high)) fail(out_of_range);
    return value;
  }

  void literal(char expected) {
    const char c = next_or_fail();
    if (!failed() && c != expected) fail(invalid);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string_view failure_;
};

std::mutex clock_mutex;
ClockSource clock_source;

UtcInstant system_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  constexpr std::int64_t per_second = 1'000'000'000;
  std::int64_t seconds = ns / per_second;
  std::int64_t rest = ns % per_second;
  if (rest < 0) {
    rest += per_second;
    --seconds;
  }
  return UtcInstant{seconds, static_cast<std::uint32_t>(rest)};
}

}  // namespace

std::string format_rfc3339(UtcInstant instant) { return format(instant, "Z"); }

std::string format_rfc3339_offset(UtcInstant instant) { return format(instant, "+00:00"); }

std::expected<UtcInstant, std::string> parse_rfc3339(std::string_view text) {
  TimeScanner s(text);
  const unsigned year = s.field(4, 0, 9999);
  s.literal('-');
  const unsigned month = s.field(2, 1, 12);
  s.literal('-');
  const unsigned day = s.field(2, 1, 31);
  const char separator = s.next_or_fail();
  if (!s.failed() && separator != 'T' && separator != 't' && separator != ' ') s.fail(invalid);
  const unsigned hour = s.field(2, 0, 23);
  s.literal(':');
  const unsigned minute = s.field(2, 0, 59);
  s.literal(':');
  const unsigned second = s.field(2, 0, 60);

  std::uint32_t nanoseconds = 0;
  if (s.next_is('.')) {
    s.skip();
    if (s.at_end()) s.fail(too_short);
    if (!s.failed() && !s.next_is_digit()) s.fail(invalid);
    int count = 0;
    while (s.next_is_digit()) {
      // Digits past the ninth are below a nanosecond: dropped.
      const char c = s.next_or_fail();
      if (count < 9) nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(c - '0');
      ++count;
    }
    for (int i = count; i < 9; ++i) nanoseconds *= 10;
  }

  std::int64_t offset_seconds = 0;
  const char zone = s.next_or_fail();
  if (zone == '+' || zone == '-') {
    const unsigned offset_hours = s.field(2, 0, 23);
    s.literal(':');
    const unsigned offset_minutes = s.field(2, 0, 59);
    offset_seconds = (static_cast<std::int64_t>(offset_hours) * 3600 + offset_minutes * 60) *
                     (zone == '-' ? -1 : 1);
  } else if (!s.failed() && zone != 'Z' && zone != 'z') {
    s.fail(invalid);
  }
  if (!s.failed() && !s.at_end()) s.fail(too_long);
  if (!s.failed() && day > days_in_month(year, month)) s.fail(out_of_range);
  if (s.failed()) return std::unexpected(std::string(s.failure()));

  const std::int64_t local = days_from_civil(year, month, day) * seconds_per_day +
                             static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
  const UtcInstant instant{local - offset_seconds, nanoseconds};
  // A leap second is inserted as the last second of a UTC day, 23:59:60 whatever the offset. An
  // instant counts no leap seconds, so it is held as the instant that follows, the next day's
  // 00:00:00 with the same fraction, as POSIX time counts it; it is written back that way.
  if (second == 60 &&
      (instant.seconds % seconds_per_day + seconds_per_day) % seconds_per_day != 0) {
    return std::unexpected(std::string(out_of_range));
  }
  // Keep to instants that the writer can put in four digits, so every parsed instant reads back.
  constexpr std::int64_t first = -62'167'219'200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t last = 253'402'300'799;   // 9999-12-31T23:59:59Z
  if (instant.seconds < first || instant.seconds > last) {
    return std::unexpected(std::string(out_of_range));
  }
  return instant;
}

UtcInstant now() {
  ClockSource source;
  {
    std::lock_guard lock(clock_mutex);
    source = clock_source;
  }
  // Called outside the lock, so a source may itself read or replace the clock.
  return source ? source() : system_now();
}

void set_clock_source(ClockSource source) {
  std::lock_guard lock(clock_mutex);
  clock_source = std::move(source);
}

ScopedClockOverride::ScopedClockOverride(ClockSource source) {
  std::lock_guard lock(clock_mutex);
  previous_ = std::exchange(clock_source, std::move(source));
}

ScopedClockOverride::~ScopedClockOverride() {
  std::lock_guard lock(clock_mutex);
  clock_source = std::move(previous_);
}

}  // namespace tarnwick
