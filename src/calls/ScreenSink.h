// The decoder screen as a destination of calls: the time and date of the
// tagging behind the number that the digit collector echoed, the time at
// column 30 and the date at column 50 (on the next line when the echo
// already reaches past column 30), and a line end.
#pragma once

#include "calls/CallSink.h"
#include "console/ScreenWriter.h"

namespace tonalog {

class ScreenSink final : public CallSink {
 public:
  explicit ScreenSink(ScreenWriter& screen) : screen_(screen) {}
  void take(const Call& call) override;

 private:
  ScreenWriter& screen_;
};

}  // namespace tonalog
