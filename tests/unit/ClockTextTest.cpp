// Time, date and hexadecimal texts, and the rounding behind the hex echo.
#include "base/ClockText.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

// A Clock whose readings are public fields, so a test can set the time, day and moment and change
// them between calls to see exactly what each text read.
class FixedClock final : public Clock {
 public:
  TimeOfDay timeOfDay() override { return time; }
  CalendarDate date() override { return day; }
  Moment now() override { return moment; }
  TimeOfDay time{};
  CalendarDate day{};
  Moment moment{};
};

// The fourth field acts as hundredths of a second. 49 rounds down and 50 carries into the seconds,
// then through minutes and hours, so 9:59:59 with 50 becomes 10:00:00. At 23:59:59 with 50 the
// carry stops at 24:00:00 and never wraps to 00:00:00.
TEST(ClockText, TimeTextRoundsToTheWholeSecondWithoutWrappingTheHour) {
  struct Case {
    TimeOfDay time;
    const char* text;
  };
  const Case cases[] = {
      {{13, 5, 9, 49}, "13:05:09"}, {{13, 5, 9, 50}, "13:05:10"},   {{9, 59, 59, 50}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},   {{23, 59, 59, 50}, "24:00:00"}, {{23, 59, 59, 49}, "23:59:59"},
      {{7, 8, 59, 99}, "07:09:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClockText::timeText(c.time), c.text);
}

// Month, then day, then the whole year, with month and day zero-padded to two digits.
TEST(ClockText, DateTextIsMonthDayYear) {
  struct Case {
    CalendarDate date;
    const char* text;
  };
  const Case cases[] = {
      {{1996, 3, 5}, "03-05-1996"},
      {{2000, 1, 1}, "01-01-2000"},
      {{1999, 12, 31}, "12-31-1999"},
      {{2026, 12, 12}, "12-12-2026"},
      {{2099, 6, 30}, "06-30-2099"},
      {{2100, 1, 2}, "01-02-2100"},  // beyond 2099 the year keeps its own digits
  };
  for (const Case& c : cases) EXPECT_EQ(ClockText::dateText(c.date), c.text);
}

// Two timeText calls around a change of clock.time give two different texts, so nothing is kept
// between calls.
TEST(ClockText, EachTextReadsTheClockAgain) {
  FixedClock clock;
  clock.time = {12, 0, 1, 0};
  clock.day = {2001, 2, 3};
  EXPECT_EQ(ClockText::timeText(clock), "12:00:01");
  clock.time = {12, 0, 2, 0};
  EXPECT_EQ(ClockText::timeText(clock), "12:00:02");
  EXPECT_EQ(ClockText::dateText(clock), "02-03-2001");
}

}  // namespace
}  // namespace tonalog
