/*
 * Prints the call's shown time at column 30 and its shown date at column 50, ending the line.
 */
#include "calls/ScreenSink.h"

#include "base/ClockText.h"

namespace tonalog {

void ScreenSink::take(const Call& call) {
  screen_.tabTo(30);
  screen_.printText(ClockText::timeText(call.shown.time));
  screen_.tabTo(50);
  screen_.printLine(ClockText::dateText(call.shown.date));
}

}  // namespace tonalog
