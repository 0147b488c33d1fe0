// The screen as a plain transcript, for a standard output that is not a
// terminal: the characters in the order written, a newline at each line
// advance, and a form feed on a line of its own at each clear of the screen.
// Characters outside 32-126 are written as the UTF-8 of their screen symbol;
// the bell and cursor movements leave no trace.
#pragma once

#include <string>

#include "console/Display.h"
#include "base/FdWriter.h"

namespace tonalog {

class TranscriptDisplay final : public Display {
 public:
  explicit TranscriptDisplay(FdWriter& out) : out_(out) {}

  void cleared() override;
  void characterPut(std::uint8_t character) override;
  void lineAdvanced(bool scrolled) override;
  void bellRung() override {}
  void present(const ScreenModel& model) override;
  // Ends the transcript's last line, so the file ends with a newline.
  void finish();

 private:
  FdWriter& out_;
  std::string buffer_;
  bool lineStarted_ = false;  // the transcript's current line holds text
};

}  // namespace tonalog
