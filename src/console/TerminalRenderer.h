// Mirrors the screen model onto a terminal with plain ANSI/ECMA-48 sequences.
//
// The renderer keeps the frame it last drew. Presenting computes what changed
// since then and sends only that: a pending clear as one erase, pending
// scrolls of rows 1-24 as index commands at the bottom of a scroll region
// that covers rows 1-24 (so row 25 never moves), changed cells row by row,
// the bell, then the cursor's place, shape and visibility. The sequences are
// those the xterm family, VTE terminals, tmux/screen and the Linux console
// share: CUP, ED, DECSTBM, IND, SGR, DECAWM, DECTCEM and DECSCUSR.
//
// A terminal smaller than 80x25 cannot show the screen: the renderer then
// shows one line asking for a larger window instead (the size message), keeps
// the model as it is, and draws the whole screen again once the window is
// large enough. Meanwhile the keyboard gives no key to the hidden screens.
// Any change of a window's size draws the whole screen again, as the
// terminal may have moved what it showed.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "console/Display.h"
#include "base/FdWriter.h"
#include "console/ScreenModel.h"

namespace tonalog {

struct WindowSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

class TerminalRenderer final : public Display {
 public:
  using SizeQuery = std::function<WindowSize()>;

  TerminalRenderer(FdWriter& out, SizeQuery querySize);

  // Sets the terminal up for the screen: colours, no auto-wrap, the scroll
  // region of rows 1-24, the cursor hidden.
  void start();
  // Gives the terminal back: whole-screen scrolling, default attributes,
  // auto-wrap, the default cursor shown, and the cursor left where the
  // screen's cursor stands, so the last screen stays readable above it.
  void finish();
  // The bytes that give the terminal back, for an emergency exit.
  static std::string restoreSequence();

  void cleared() override;
  void characterPut(std::uint8_t character) override;
  void lineAdvanced(bool scrolled) override;
  void bellRung() override;
  void present(const ScreenModel& model) override;
  bool showsScreen() const override { return fits_; }

  // Called when the window may have changed size (after SIGWINCH).
  void windowChanged() { sizeKnown_ = false; }

  // Installs the SIGWINCH handler that tells renderers to look at the size again.
  static void installResizeHandler();
  // Tells renderers that the terminal was used by others (after a stop), so
  // the next present sets the modes again and draws the whole screen.
  // Async-signal-safe.
  static void noteScreenLost();

 private:
  bool checkSize();
  void drawScrolls(std::string& out);
  void drawRows(const ScreenModel& model, std::string& out);
  void drawCursor(const ScreenModel& model, std::string& out);
  void forgetShownFrame();
  void takeScreenBack();

  FdWriter& out_;
  SizeQuery querySize_;
  bool started_ = false;
  bool sizeKnown_ = false;
  bool fits_ = true;
  bool dirty_ = true;
  bool clearPending_ = true;  // the first present draws everything
  int pendingScrolls_ = 0;
  int pendingBells_ = 0;
  std::array<ScreenRow, kScreenRows> shown_{};
  CursorPosition shownCursor_{0, 0};
  bool shownVisible_ = false;
  CursorShape shownShape_ = CursorShape::Underline;
  bool shapeKnown_ = false;
};

}  // namespace tonalog
