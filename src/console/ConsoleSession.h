// The console of one run: the terminal (or the redirected input and output
// that stand in for it), the screen model and writer, the keyboard and the
// line input.
//
// Standard input and output are decided separately: a terminal output gets
// the ANSI renderer, any other output (a terminal whose TERM is unset or
// "dumb" included) a plain transcript; a terminal input is
// read in raw mode, any other input as bytes in which a line feed is Enter.
// Building the session sets the terminal up; `close` (and the destructor,
// whatever way the run ends) gives it back as it was found.
#pragma once

#include "base/FdWriter.h"
#include "console/KeyboardInput.h"
#include "console/LineInput.h"
#include "console/ScreenWriter.h"
#include "console/TerminalModes.h"
#include "console/TerminalRenderer.h"
#include "console/TranscriptDisplay.h"

namespace tonalog {

class ConsoleSession {
 public:
  ConsoleSession(int inputFd, int outputFd);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  ScreenWriter& screen() { return screen_; }
  KeyboardInput& keyboard() { return keyboard_; }
  LineInput& lines() { return lines_; }
  // Whether standard input or standard output is not a terminal.
  bool redirected() const { return !modes_.inputIsTerminal() || !modes_.outputIsTerminal(); }

  // Shows the last screen and gives the terminal back; harmless to call twice.
  void close();

 private:
  Display& chooseDisplay();

  TerminalModes modes_;
  FdWriter out_;
  TerminalRenderer renderer_;
  TranscriptDisplay transcript_;
  ScreenModel model_;
  ScreenWriter screen_;
  FdKeySource keys_;
  KeyboardInput keyboard_;
  LineInput lines_;
};

}  // namespace tonalog
