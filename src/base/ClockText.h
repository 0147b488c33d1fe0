// The fixed width time and date texts of the time and date columns. No
// state: each text is built anew and each time or date text reads the clock
// again.
#pragma once

#include <string>

#include "base/Clock.h"

namespace tonalog {

namespace ClockText {

// The time as hh:mm:ss (8 characters), rounded to the whole second; from
// 23:59:59.50 on it reads 24:00:00, since the hour is not wrapped.
std::string timeText(Clock& clock);
// The date as mm-dd-yyyy (10 characters).
std::string dateText(Clock& clock);
// The time text of a given time of day.
std::string timeText(const TimeOfDay& time);
// The date text of a given date; years outside 1900-2099 keep their own digits.
std::string dateText(const CalendarDate& date);

}  // namespace ClockText

}  // namespace tonalog
