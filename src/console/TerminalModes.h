// The input side of the terminal: raw, non-echoing, non-blocking key reads,
// and the guarantee that the terminal is given back as it was found.
//
// For a terminal on standard input: no echo, no line editing, no signals from
// keys (Ctrl+C reaches the program as byte 3), no flow control (Ctrl+S and
// Ctrl+Q are keys), no CR translation (Enter is 13), NOFLSH so that a signal
// does not throw away keys typed ahead, and VMIN 0 / VTIME 0 so that a read
// returns at once. For a pipe on standard input: O_NONBLOCK. Both are undone
// by `restore`, which the destructor, the normal end and the emergency path
// for fatal signals all run. A job-control stop (SIGTSTP) gives the terminal
// back before the process stops; SIGCONT sets the modes again.
//
// Keys typed before raw mode was set went through the terminal's line mode,
// which (with ICRNL) turned Enter into a line feed. `bytesTypedInLineMode`
// tells how many bytes were waiting then, so that the key reader can read a
// line feed among them as the Enter it was.
#pragma once

#include <cstddef>
#include <string>
#include <termios.h>

namespace tonalog {

class TerminalModes {
 public:
  TerminalModes(int inputFd, int outputFd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  bool inputIsTerminal() const { return inputIsTerminal_; }
  // Whether the output is a terminal the screen can be drawn on: TERM names
  // one, and not "dumb". Any other output (a file, a pipe, a terminal that
  // cannot take control sequences) gets the plain transcript.
  bool outputIsTerminal() const { return outputIsTerminal_; }

  // Puts the input into the modes above (and arms the emergency restore,
  // which writes `outputRestore` to the output on a fatal signal and before
  // a job-control stop). On continuing after a stop the modes are set again
  // and `continued` (async-signal-safe) is called so the screen is redrawn.
  void enter(const std::string& outputRestore, void (*continued)() = nullptr);
  // Gives the modes back; harmless to call twice.
  void restore();
  // The bytes waiting when raw mode was set, if the line mode before it made
  // Enter a line feed; 0 otherwise.
  std::size_t bytesTypedInLineMode() const { return bytesTypedInLineMode_; }

 private:
  void countBytesTypedInLineMode();

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool entered_ = false;
  bool termiosSaved_ = false;
  termios savedTermios_{};
  int savedFlags_ = -1;
  std::size_t bytesTypedInLineMode_ = 0;
};

}  // namespace tonalog
