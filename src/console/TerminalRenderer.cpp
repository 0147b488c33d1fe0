#include "console/TerminalRenderer.h"

#include <csignal>
#include <cstdio>

#include "console/CodePage437.h"

namespace tonalog {

namespace {

volatile std::sig_atomic_t windowResized = 0;

void onWindowChange(int) { windowResized = 1; }

// Set when the terminal was used by someone else (a stop and continue): the
// next present sets the screen's modes again and draws it whole.
volatile std::sig_atomic_t screenLost = 0;

constexpr const char* kStartSequence = "\x1b[0;37;40m\x1b[?7l\x1b[1;24r\x1b[?25l";

void moveTo(std::string& out, int row, int column) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
  out += buffer;
}

void putCell(std::string& out, std::uint8_t character) {
  if (character >= 32 && character <= 126) {
    out.push_back(static_cast<char>(character));
  } else {
    out += codePage437ToUtf8(character);
  }
}

// DECSCUSR: steady underline for overwrite, steady block for insert (the
// nearest a terminal has to a half block).
std::string_view shapeSequence(CursorShape shape) {
  return shape == CursorShape::Underline ? "\x1b[4 q" : "\x1b[2 q";
}

}  // namespace

TerminalRenderer::TerminalRenderer(FdWriter& out, SizeQuery querySize)
    : out_(out), querySize_(std::move(querySize)) {}

void TerminalRenderer::installResizeHandler() {
  struct sigaction action {};
  action.sa_handler = onWindowChange;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

void TerminalRenderer::start() {
  // Light grey on black, auto-wrap off (a character in column 80 must not
  // move the terminal's cursor on), rows 1-24 as the scroll region, cursor hidden.
  out_.writeAll(kStartSequence);
  started_ = true;
}

void TerminalRenderer::noteScreenLost() { screenLost = 1; }

// Sets the modes again and forgets what the terminal shows, so that the next
// frame is drawn whole from the model.
void TerminalRenderer::takeScreenBack() {
  screenLost = 0;
  if (!started_) return;
  out_.writeAll(kStartSequence);
  cleared();
  sizeKnown_ = false;
  shownVisible_ = false;
  shapeKnown_ = false;
  shownCursor_ = CursorPosition{0, 0};
}

std::string TerminalRenderer::restoreSequence() { return "\x1b[r\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h"; }

void TerminalRenderer::finish() {
  if (!started_) return;
  started_ = false;
  std::string out = restoreSequence();
  // Resetting the scroll region homes the cursor; put it back where the
  // screen's cursor stands, and on a fresh row when that one holds text, so
  // the shell continues below the last output.
  if (fits_ && shownCursor_.row > 0) {
    moveTo(out, shownCursor_.row, 1);
    if (shownCursor_.column > 1) out += "\r\n";
  } else if (!fits_) {
    moveTo(out, 2, 1);  // below the size message
  }
  out_.writeAll(out);
}

void TerminalRenderer::cleared() {
  clearPending_ = true;
  pendingScrolls_ = 0;
  dirty_ = true;
}

void TerminalRenderer::characterPut(std::uint8_t) { dirty_ = true; }

void TerminalRenderer::lineAdvanced(bool scrolled) {
  if (scrolled) ++pendingScrolls_;
  dirty_ = true;
}

void TerminalRenderer::bellRung() {
  ++pendingBells_;
  dirty_ = true;
}

void TerminalRenderer::present(const ScreenModel& model) {
  if (screenLost != 0) takeScreenBack();
  if (windowResized != 0) {
    windowResized = 0;
    sizeKnown_ = false;
  }
  if (!sizeKnown_ && checkSize()) dirty_ = true;
  if (!dirty_ && model.cursor == shownCursor_ && model.cursorVisible == shownVisible_ &&
      (!model.cursorVisible || model.cursorShape == shownShape_)) {
    return;
  }
  dirty_ = false;
  if (!fits_) return;
  std::string out;
  if (shownVisible_) out += "\x1b[?25l";  // no flicker of the cursor while drawing
  shownVisible_ = false;
  if (clearPending_) {
    out += "\x1b[2J";
    forgetShownFrame();
    clearPending_ = false;
    pendingScrolls_ = 0;
  }
  drawScrolls(out);
  drawRows(model, out);
  if (pendingBells_ > 0) out.push_back('\a');
  pendingBells_ = 0;
  drawCursor(model, out);
  out_.writeAll(out);
}

// Looks at the window's size after a change of it; true when the screen is
// to be drawn. A terminal that changes size reflows or scrolls what it shows
// (shrinking by a row moves everything up one), also between two sizes that
// both fit, so every change draws the whole screen again.
bool TerminalRenderer::checkSize() {
  sizeKnown_ = true;
  const WindowSize size = querySize_();
  const bool fits = size.rows >= kScreenRows && size.columns >= kScreenColumns;
  fits_ = fits;
  if (!fits) {
    char notice[120];
    std::snprintf(notice, sizeof notice,
                  "\x1b[r\x1b[2J\x1b[HTonalog needs an 80x25 terminal; this one is %dx%d.", size.columns,
                  size.rows);
    out_.writeAll(notice);
    shownCursor_ = CursorPosition{0, 0};
    return true;
  }
  // Large enough: set the scroll region anew and draw everything.
  out_.writeAll("\x1b[1;24r");
  clearPending_ = true;
  return true;
}

// Moves the shown rows 1-24 up once per pending scroll, on the terminal too.
void TerminalRenderer::drawScrolls(std::string& out) {
  if (pendingScrolls_ == 0) return;
  if (pendingScrolls_ >= kTextAreaRows) {
    out += "\x1b[2J";
    forgetShownFrame();
  } else {
    moveTo(out, kTextAreaRows, 1);
    for (int i = 0; i < pendingScrolls_; ++i) {
      out +=
          "\x1b"
          "D";
      std::move(shown_.begin() + 1, shown_.begin() + kTextAreaRows, shown_.begin());
      shown_[kTextAreaRows - 1].fill(Cell{});
    }
  }
  pendingScrolls_ = 0;
}

// Rewrites, row by row, the span from the first to the last changed cell.
void TerminalRenderer::drawRows(const ScreenModel& model, std::string& out) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const ScreenRow& want = model.row(row);
    ScreenRow& have = shown_[static_cast<std::size_t>(row - 1)];
    int first = 0;
    while (first < kScreenColumns && want[first] == have[first]) ++first;
    if (first == kScreenColumns) continue;
    int last = kScreenColumns - 1;
    while (want[last] == have[last]) --last;
    moveTo(out, row, first + 1);
    for (int column = first; column <= last; ++column) putCell(out, want[column].character);
    have = want;
  }
}

void TerminalRenderer::drawCursor(const ScreenModel& model, std::string& out) {
  const int column = model.cursor.column > kScreenColumns ? kScreenColumns : model.cursor.column;
  moveTo(out, model.cursor.row, column);
  // The shape is sent only with a shown cursor, so it is known only then.
  if (model.cursorVisible) {
    if (!shapeKnown_ || model.cursorShape != shownShape_) out += shapeSequence(model.cursorShape);
    out += "\x1b[?25h";
    shapeKnown_ = true;
    shownShape_ = model.cursorShape;
  }
  shownVisible_ = model.cursorVisible;
  shownCursor_ = model.cursor;
}

void TerminalRenderer::forgetShownFrame() {
  for (ScreenRow& row : shown_) row.fill(Cell{});
}

}  // namespace tonalog
