// Puts all of the program's text on the 80x25 screen.
//
// Output is a stream of print items (texts, numbers, column stops, line ends)
// written at the cursor. The writer keeps the cursor itself, breaks output at
// column 80, scrolls rows 1-24, and decides before each text or number item
// whether it still fits on the row (the fit rule): an item that does not fit
// on the rest of a row that already holds something starts on the next row.
// The print position is the cursor column minus 1 (0 to 80); a column stop
// writes spaces up to its column, on the next row when the cursor is past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/Display.h"
#include "console/ScreenModel.h"

namespace tonalog {

class ScreenWriter {
 public:
  ScreenWriter(ScreenModel& model, Display& display) : model_(model), display_(display) {}

  // Blanks all 25 rows and puts the cursor at row 1, column 1.
  void clearScreen();
  // Writes a text as one item under the fit rule; the cursor stays behind it.
  void printText(std::string_view text);
  // Ends the row: column 1 of the next row, scrolling the text area from row 24.
  void endLine();
  // printText, then endLine.
  void printLine(std::string_view text);
  // The column stop: spaces up to `column` of this row, or of the next when past it.
  void tabTo(std::int16_t column);
  // Writes a number item: sign position, digits, one space, under the fit rule.
  void printNumber(float value);
  // Writes one character at the cursor under the wrap rule.
  void putChar(std::uint8_t character);
  // Moves the cursor one cell left without writing, across row starts.
  void cursorBack();
  // From the pending wrap, puts the cursor on column 1 of the next row with
  // `under` in that cell: the screen putChar(under) and then cursorBack
  // leave. The display hears only of the line advance, since `under` is
  // where the cursor stands, not output, and a transcript cannot move back
  // over it. Nothing happens outside the pending wrap.
  void stepOverPendingWrap(std::uint8_t under);
  // Sounds the terminal's bell; the cursor does not move.
  void bell();
  // Shows the cursor in `shape` (while the line editor waits for a key).
  void showCursor(CursorShape shape) {
    model_.cursorShape = shape;
    model_.cursorVisible = true;
  }
  // Hides the cursor again.
  void hideCursor() { model_.cursorVisible = false; }

  CursorPosition cursor() const { return model_.cursor; }
  void setCursor(int row, int column) { model_.cursor = CursorPosition{row, column}; }

  ScreenModel& model() { return model_; }
  const ScreenModel& model() const { return model_; }
  Display& display() { return display_; }

 private:
  void lineAdvance();
  int printPosition() const { return model_.cursor.column - 1; }

  ScreenModel& model_;
  Display& display_;
};

// The text of a number item without its trailing space: the sign position
// ("-" or a space) and up to seven significant digits, plain or with exponent.
std::string numberText(float value);

}  // namespace tonalog
