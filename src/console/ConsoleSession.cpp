/*
 * Sets up one run's console and gives it back: the constructor installs break and resize handlers,
 * enters the terminal modes and starts the renderer only for a terminal output; close presents the
 * last screen, finishes the displays and restores the modes.
 */
#include "console/ConsoleSession.h"

#include <csignal>
#include <sys/ioctl.h>

#include "base/BreakRequest.h"

namespace tonalog {

namespace {

// A failed ioctl or a zero row or column count gives a default WindowSize.
WindowSize terminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return WindowSize{};
  return WindowSize{size.ws_row, size.ws_col};
}

}  // namespace

ConsoleSession::ConsoleSession(int inputFd, int outputFd)
    : modes_(inputFd, outputFd),
      out_(outputFd),
      renderer_(out_, [outputFd] { return terminalSize(outputFd); }),
      transcript_(out_),
      screen_(model_, chooseDisplay()),
      keys_(inputFd, modes_.inputIsTerminal()),
      keyboard_(keys_, screen_, modes_.inputIsTerminal() ? InputMode::Terminal : InputMode::RedirectedLines),
      lines_(keyboard_, screen_) {
  BreakRequest::installSignalHandlers();
  TerminalRenderer::installResizeHandler();
  modes_.enter(TerminalRenderer::restoreSequence(), TerminalRenderer::noteScreenLost);
  keys_.readLineFeedsAsEnter(modes_.bytesTypedInLineMode());
  if (modes_.outputIsTerminal()) renderer_.start();
}

ConsoleSession::~ConsoleSession() { close(); }

// Called while screen_ is built, after modes_, renderer_ and transcript_ exist by member
// declaration order.
Display& ConsoleSession::chooseDisplay() {
  if (modes_.outputIsTerminal()) return renderer_;
  return transcript_;
}

void ConsoleSession::close() {
  screen_.display().present(model_);
  if (!modes_.outputIsTerminal()) transcript_.finish();
  renderer_.finish();
  modes_.restore();
}

}  // namespace tonalog
