// A terminal emulator the tests can read back: libvterm behind a small
// interface, sized and set up like the console the program draws on (25 rows
// of 80 columns, UTF-8). Feed it what the program wrote and ask what a user
// would see: the text of a row, the cursor's place, whether the cursor shows
// and in what shape, how often the bell rang, and the colours of a cell.
//
// Rows and columns count from 1, as the program's screen does.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tonalog::test {

// The cursor shapes a terminal can be told to show (DECSCUSR).
enum class VtermCursorShape { Block, Underline, BarLeft };
std::ostream& operator<<(std::ostream& out, VtermCursorShape shape);

// What `foreground` and `background` answer for colours that are not a
// palette index.
inline constexpr int kTerminalDefaultColour = -1;  // the terminal's own default (after SGR 0)
inline constexpr int kRgbColour = -2;              // a 24-bit colour

class VtermScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // A terminal freshly reset, as one opened for the program would be.
  VtermScreen();
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Hands the terminal bytes to interpret, exactly as a terminal receives them.
  void feed(std::string_view bytes);

  // The 80 cells of `row` (1-25) as UTF-8, blank cells as spaces. The right
  // half of a double-width character adds nothing.
  std::string rowText(int row) const;
  // All 25 rows, as `rowText` gives them.
  std::vector<std::string> lines() const;

  // The cursor's place, 1-based.
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  VtermCursorShape cursorShape() const { return cursorShape_; }
  bool cursorBlinks() const { return cursorBlinks_; }

  // How many times the bell has rung.
  int bellCount() const { return bells_; }

  // A cell's colours: a palette index (0-255), kTerminalDefaultColour or kRgbColour.
  int foreground(int row, int column) const;
  int background(int row, int column) const;

 private:
  struct Events;
  friend struct Events;

  VTerm* terminal_ = nullptr;
  ::VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  VtermCursorShape cursorShape_ = VtermCursorShape::Block;
  bool cursorBlinks_ = true;
  int bells_ = 0;
};

// `lines` with the blanks at the end of each line taken off.
std::vector<std::string> rightTrimmed(std::vector<std::string> lines);

// Compares two screens line by line, ignoring blanks at the ends of lines.
// Empty when they match; otherwise both screens in full, one row a line
// (`  NN|text` where they agree, `- NN|expected` and `+ NN|actual` where they
// differ), ready to read in a test's failure message.
std::string screenDifference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& actual);

// A screen laid out for a failure message: each row numbered, blanks at the
// ends of rows taken off.
std::string screenDump(const std::vector<std::string>& lines);

}  // namespace tonalog::test
