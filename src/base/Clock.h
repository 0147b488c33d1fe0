// The local clock, as the program reads it: time of day to the hundredth of a
// second, the date, and the moment. An interface so that tests can set the time.
#pragma once

#include <chrono>

namespace tonalog {

// A moment in time, in microseconds since 1970-01-01 00:00:00 UTC.
using Moment = std::chrono::sys_time<std::chrono::microseconds>;

struct TimeOfDay {
  int hour = 0;        // 0-23
  int minute = 0;      // 0-59
  int second = 0;      // 0-59
  int hundredths = 0;  // 0-99
};

struct CalendarDate {
  int year = 1900;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time of day at the moment of the call.
  virtual TimeOfDay timeOfDay() = 0;
  // The local date at the moment of the call.
  virtual CalendarDate date() = 0;
  // The moment of the call, for times that are placed on the calendar
  // (a call's start and end, each key's onset).
  virtual Moment now() = 0;
};

// The system's real-time clock in the local time zone.
class SystemClock final : public Clock {
 public:
  TimeOfDay timeOfDay() override;
  CalendarDate date() override;
  Moment now() override;
};

}  // namespace tonalog
