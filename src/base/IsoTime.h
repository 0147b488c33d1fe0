// Moments in time as ISO 8601 texts, and as the clock's local time of day
// and date, for output that places calls in a recording on the calendar.
//
// A moment is counted in microseconds since 1970-01-01 00:00:00 UTC. The
// texts written are local time with its offset from UTC and milliseconds,
// 2024-05-01T14:03:07.250+02:00; the texts read are
// YYYY-MM-DDTHH:MM[:SS[.fraction]] (a space may stand for the T), followed by
// Z, +HH:MM, -HH:MM, +HHMM or +HH for the offset, or by nothing for local time.
// Local time is the process's time zone (TZ).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"

namespace tonalog {

namespace IsoTime {

// The moment an ISO 8601 text names; nothing when the text is not one of the forms above or names no date.
std::optional<Moment> parse(std::string_view text);
// The moment as local time with its offset, to the millisecond.
std::string text(Moment moment);
// The local time of day of the moment, to the hundredth (truncated), as the clock would read it.
TimeOfDay localTimeOfDay(Moment moment);
// The local date of the moment.
CalendarDate localDate(Moment moment);

}  // namespace IsoTime

}  // namespace tonalog
