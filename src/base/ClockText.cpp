#include "base/ClockText.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tonalog {

TimeOfDay SystemClock::timeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10'000'000)};
}

CalendarDate SystemClock::date() {
  const std::time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Moment SystemClock::now() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

namespace ClockText {

namespace {

// Two decimal digits with a leading zero (values are 0-99 here).
std::string twoDigits(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

}  // namespace

std::string timeText(const TimeOfDay& t) {
  int hour = t.hour;
  int minute = t.minute;
  int second = t.second;
  if (t.hundredths >= 50) ++second;
  if (second == 60) {
    second = 0;
    ++minute;
  }
  if (minute == 60) {
    minute = 0;
    ++hour;
  }
  return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

std::string dateText(const CalendarDate& d) {
  // The century is 19 below 2000 and 20 from then on; the year's last two
  // digits follow. Years outside 1900-2099 are written with their own four
  // digits (clamped to 0000-9999) rather than a wrong century.
  const int y = d.year - 1900;
  std::string year;
  if (y >= 0 && y < 100) {
    year = "19" + twoDigits(y);
  } else if (y >= 100 && y < 200) {
    year = "20" + twoDigits(y - 100);
  } else {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", d.year < 0 ? 0 : (d.year > 9999 ? 9999 : d.year));
    year = buffer;
  }
  return twoDigits(d.month) + "-" + twoDigits(d.day) + "-" + year;
}

std::string timeText(Clock& clock) { return timeText(clock.timeOfDay()); }

std::string dateText(Clock& clock) { return dateText(clock.date()); }

}  // namespace ClockText

}  // namespace tonalog
