// ISO 8601 texts read and written, in a time zone with summer time.
#include "base/IsoTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "TimeZone.h"

namespace tonalog {
namespace {

using testing::TimeZone;

// Seconds since the epoch of a parsed text, or -1 when it does not read.
double secondsOf(const char* text) {
  const std::optional<Moment> moment = IsoTime::parse(text);
  // The count divided by 1e6 gives seconds, so a Moment counts microseconds; ".25Z" therefore
  // comes out as 1714564800.25.
  return moment ? static_cast<double>(moment->time_since_epoch().count()) / 1e6 : -1;
}

TEST(IsoTime, TextsThatNameAMoment) {
  // Texts without an offset are read in this zone. May 14:00 is summer time, +02:00, giving
  // 12:00Z; January 10:00 is winter time, +01:00, giving 09:00Z, which is 1705309200.
  const TimeZone berlin("Europe/Berlin");
  struct Case {
    const char* text;
    double seconds;  // -1: refused
  };
  // Offsets may take the forms Z, +HH:MM, -HHMM or +HH, but not a single digit. 09:30-02:30 is
  // 12:00Z. Seconds are optional, a space may replace T, and a comma may mark the fraction. A bare
  // date, hour 24, minute 60, a fraction point with no digits, a two-digit year and trailing text
  // are all refused.
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", 1714564800},
      {"2024-05-01T14:00:00+02:00", 1714564800},
      {"2024-05-01T09:30:00-0230", 1714564800},
      {"2024-05-01T13:00+01", 1714564800},
      {"2024-05-01 14:00:00", 1714564800},  // local, summer time
      {"2024-01-15T10:00:00", 1705309200},  // local, winter time
      {"2024-05-01T12:00:00.25Z", 1714564800.25},
      {"2024-05-01T12:00:00,5Z", 1714564800.5},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", -1},
      {"2024-05-01", -1},
      {"2024-05-01T24:00:00Z", -1},
      {"2024-05-01T12:60Z", -1},
      {"2024-05-01T12:00:00+2", -1},
      {"2024-05-01T12:00:00Z junk", -1},
      {"2024-05-01T12:00:00.Z", -1},
      {"24-05-01T12:00:00Z", -1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(secondsOf(c.text), c.seconds) << c.text;
}

TEST(IsoTime, MomentsAreWrittenAsLocalTimeWithTheOffset) {
  const TimeZone berlin("Europe/Berlin");
  // The fraction is cut to milliseconds, not rounded: .2509 is written as .250.
  EXPECT_EQ(IsoTime::text(*IsoTime::parse("2024-05-01T12:03:07.2509Z")), "2024-05-01T14:03:07.250+02:00");
  // The local offset carries the moment across midnight into the next day.
  EXPECT_EQ(IsoTime::text(*IsoTime::parse("2024-01-15T23:30:00Z")), "2024-01-16T00:30:00.000+01:00");
  const TimeZone newfoundland("America/St_Johns");
  // A half-hour offset: 12:00Z at -03:30 is 08:30.
  EXPECT_EQ(IsoTime::text(*IsoTime::parse("2024-01-15T12:00:00Z")), "2024-01-15T08:30:00.000-03:30");
  const Moment lastHundredth = *IsoTime::parse("2024-12-31T23:59:59.999Z");
  const TimeZone utc("UTC");
  // Hundredths are cut as well: .999 gives 99, not a carry into the next second.
  const TimeOfDay time = IsoTime::localTimeOfDay(lastHundredth);
  EXPECT_EQ((std::array<int, 4>{time.hour, time.minute, time.second, time.hundredths}),
            (std::array<int, 4>{23, 59, 59, 99}));
  const CalendarDate date = IsoTime::localDate(lastHundredth);
  EXPECT_EQ((std::array<int, 3>{date.year, date.month, date.day}), (std::array<int, 3>{2024, 12, 31}));
}

}  // namespace
}  // namespace tonalog
