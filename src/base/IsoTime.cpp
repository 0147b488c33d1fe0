/*
 * Reads ISO 8601 text by moving one cursor through small digit and separator readers, then builds
 * the moment from the civil calendar minus the written offset, or through mktime when no offset is
 * written. Output goes the other way: localParts splits a moment into whole seconds for
 * localtime_r and leftover microseconds, which text, localTimeOfDay and localDate then format or
 * truncate.
 */
#include "base/IsoTime.h"

#include <cstdio>
#include <ctime>

namespace tonalog::IsoTime {

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Reads exactly `count` digits at `at` into `value`, moving `at` past them.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // On a short text or a non-digit, false comes back with the cursor unmoved, and `value` may hold
  // a partial number.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Skips `c` at `at` when it is there.
bool accept(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The fraction of a second after a point or comma, as microseconds (further digits dropped).
std::optional<int> fraction(std::string_view text, std::size_t& at) {
  const std::size_t first = at;
  int micro = 0;
  // Each digit is worth a tenth of the one before: ".25" gives 2*100000 + 5*10000 = 250000 µs.
  // After six digits `scale` is zero, so further digits are consumed but add nothing.
  int scale = 100000;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    micro += (text[at] - '0') * scale;
    scale /= 10;
    ++at;
  }
  if (at == first) return std::nullopt;
  return micro;
}

// An offset from UTC as written after the time.
struct Offset {
  bool valid = false;
  bool local = true;  // none written: local time
  int seconds = 0;
};

// The offset written at `at`: Z, +HH:MM, +HHMM, +HH, or nothing.
Offset offset(std::string_view text, std::size_t& at) {
  // An empty rest means no offset was written, so the time is local.
  if (at == text.size()) return {true, true, 0};
  if (accept(text, at, 'Z')) return {true, false, 0};
  const char sign = text[at];
  if (sign != '+' && sign != '-') return {};
  ++at;
  int hours = 0;
  int minutes = 0;
  if (!digits(text, at, 2, hours)) return {};
  // Minutes are read whenever anything follows the hours, the colon being optional: "+0530" and
  // "+05:30" both give 19800 s, "+05" alone gives 18000 s.
  if (at < text.size()) {
    accept(text, at, ':');
    if (!digits(text, at, 2, minutes)) return {};
  }
  if (hours > 23 || minutes > 59) return {};
  const int total = hours * 3600 + minutes * 60;
  return {true, false, sign == '-' ? -total : total};
}

// The local broken-down time of a moment, and the microseconds within its second.
std::tm localParts(Moment moment, int& micro) {
  // Flooring rather than truncating keeps `micro` in 0..999999 before 1970: half a second before
  // the epoch gives whole -1 s and micro 500000.
  const auto whole = std::chrono::floor<seconds>(moment);
  micro = static_cast<int>((moment - whole).count());
  const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

}  // namespace

std::optional<Moment> parse(std::string_view text) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
  if (!digits(text, at, 4, year) || !accept(text, at, '-') || !digits(text, at, 2, month) ||
      !accept(text, at, '-') || !digits(text, at, 2, day)) {
    return std::nullopt;
  }
  if (!accept(text, at, 'T') && !accept(text, at, ' ')) return std::nullopt;
  if (!digits(text, at, 2, hour) || !accept(text, at, ':') || !digits(text, at, 2, minute))
    return std::nullopt;
  // Seconds are optional, and a fraction is only read after them.
  if (accept(text, at, ':')) {
    if (!digits(text, at, 2, second)) return std::nullopt;
    if (accept(text, at, '.') || accept(text, at, ',')) {
      const std::optional<int> part = fraction(text, at);
      if (!part) return std::nullopt;
      micro = *part;
    }
  }
  const Offset utcOffset = offset(text, at);
  // Any text left after the offset rejects the whole input.
  if (!utcOffset.valid || at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // date.ok() rejects days the month lacks, such as 2023-02-29; a second of 60 is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Example: 2024-05-01T14:03:07.250+02:00 is 14:03:07 minus 7200 s, so 12:03:07 UTC, plus 250000
  // µs.
  if (!utcOffset.local) {
    const auto civil = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                       seconds(second) - seconds(utcOffset.seconds);
    return std::chrono::time_point_cast<microseconds>(civil) + microseconds(micro);
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // whatever the zone's rules say for that day
  const std::time_t t = std::mktime(&parts);
  return Moment(seconds(t)) + microseconds(micro);
}

std::string text(Moment moment) {
  const Moment rounded = std::chrono::floor<std::chrono::milliseconds>(moment);
  int micro = 0;
  const std::tm parts = localParts(rounded, micro);
  // tm_gmtoff is seconds east of UTC; splitting it into sign and size makes -330 minutes print as
  // -05:30.
  const long offsetMinutes = parts.tm_gmtoff / 60;
  const long shownOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, micro / 1000, offsetMinutes < 0 ? '-' : '+', shownOffset / 60,
                shownOffset % 60);
  return buffer;
}

TimeOfDay localTimeOfDay(Moment moment) {
  int micro = 0;
  const std::tm parts = localParts(moment, micro);
  // Hundredths are truncated: 257000 µs gives 25.
  return {parts.tm_hour, parts.tm_min, parts.tm_sec, micro / 10000};
}

CalendarDate localDate(Moment moment) {
  int micro = 0;
  const std::tm parts = localParts(moment, micro);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace tonalog::IsoTime
