// Conversions between the program's numbers, the clock and text: the fixed
// width time and date texts of the time and date columns, the hexadecimal
// echo of a typed port address, and the rounding that echo needs. No state:
// each text is built anew and each time or date text reads the clock again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/Clock.h"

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
// The value's 32-bit pattern in capital hexadecimal, no leading zeros.
std::string hexText(std::int32_t value);
// The value rounded to the nearest integer, halves to even; empty when the
// result lies outside the signed 32-bit range.
std::optional<std::int32_t> roundToInt32(float value);

}  // namespace ClockText

}  // namespace tonalog
