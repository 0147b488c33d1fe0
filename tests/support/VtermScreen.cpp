/*
 * Wraps a libvterm terminal and its screen so tests can feed it bytes and read back what a user
 * would see. The constructor creates a 25-by-80 UTF-8 terminal, registers the Events callbacks
 * with this object as user data, and resets the screen. From then on each feed is interpreted by
 * libvterm, which calls setTermProp and bell to update the cursor and bell fields the accessors
 * return. Text and colours are read cell by cell from the libvterm screen, turning the 1-based
 * rows and columns into libvterm's 0-based positions. The free helpers trim, number and compare
 * screens for failure messages.
 */
#include "VtermScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <vterm.h>

namespace tonalog::test {

// The callbacks libvterm calls while it interprets the bytes fed to it.
struct VtermScreen::Events {
  // libvterm hands back the VtermScreen through `user`. Only cursor visibility, blinking and shape
  // are recorded; every other property is ignored. Returning 1 tells libvterm the property was
  // handled.
  static int setTermProp(VTermProp property, VTermValue* value, void* user) {
    auto& self = *static_cast<VtermScreen*>(user);
    switch (property) {
      case VTERM_PROP_CURSORVISIBLE: self.cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: self.cursorBlinks_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE:
        // Any shape number other than underline or bar-left is recorded as Block.
        self.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? VtermCursorShape::Underline
                            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? VtermCursorShape::BarLeft
                                                                               : VtermCursorShape::Block;
        break;
      default: break;
    }
    return 1;
  }

  // Each bell in the input adds one to the count; returning 1 marks it handled.
  static int bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }

  // The entries are positional and follow VTermScreenCallbacks' field order. Only settermprop and
  // bell are set; the null entries make libvterm call nothing for those events.
  static constexpr VTermScreenCallbacks kCallbacks = {
      nullptr,      // damage
      nullptr,      // moverect
      nullptr,      // movecursor
      setTermProp,  // settermprop
      bell,         // bell
      nullptr,      // resize
      nullptr,      // sb_pushline
      nullptr,      // sb_popline
  };
};

namespace {

// Encodes one code point in 1 to 4 bytes, chosen by range. For example, 0xE9 is below 0x800, so it
// takes two bytes: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. Every value from 0x10000
// up takes the four-byte branch.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// libvterm marks the right half of a double-width character this way.
constexpr std::uint32_t kWideContinuation = 0xFFFFFFFF;

// Throws std::out_of_range for any position outside rows 1-25 and columns 1-80, so a bad 1-based
// place never becomes a VTermPos.
void checkPlace(int row, int column) {
  if (row < 1 || row > VtermScreen::kRows || column < 1 || column > VtermScreen::kColumns) {
    throw std::out_of_range("no cell at row " + std::to_string(row) + ", column " + std::to_string(column));
  }
}

// The default test comes before the indexed one, so a cell left at the terminal's default reports
// kTerminalDefaultColour rather than a palette number. A colour that is neither default nor
// indexed reports kRgbColour, without its components.
int colourIndex(const VTermColor& colour, bool isForeground) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kTerminalDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return kRgbColour;
}

}  // namespace

// A null terminal throws, so no object ever exists without one. UTF-8 mode is set before any byte
// is fed, so multi-byte input is decoded as UTF-8.
VtermScreen::VtermScreen() {
  terminal_ = vterm_new(kRows, kColumns);
  if (terminal_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(terminal_, 1);
  screen_ = vterm_obtain_screen(terminal_);
  // libvterm keeps `this` as user data for the callbacks, which is why copying the object is
  // deleted.
  vterm_screen_set_callbacks(screen_, &Events::kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

// The screen was obtained from the terminal and belongs to it, so freeing the terminal frees both.
VtermScreen::~VtermScreen() { vterm_free(terminal_); }

// Writes every byte, then flushes pending damage so the screen reads that follow see the result.
void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

// Each of the 80 cells adds its text. The right half of a wide character adds nothing, an empty
// cell (first char 0) adds one space, and any other cell adds all its code points in UTF-8. For
// example, a row holding one three-byte wide character followed by blanks gives 3 bytes plus 78
// spaces.
std::string VtermScreen::rowText(int row) const {
  checkPlace(row, 1);
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    if (cell.chars[0] == kWideContinuation) continue;
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    // Stops at the first zero or at VTERM_MAX_CHARS_PER_CELL, so combining characters follow their
    // base character.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) appendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::vector<std::string> VtermScreen::lines() const {
  std::vector<std::string> all;
  for (int row = 1; row <= kRows; ++row) all.push_back(rowText(row));
  return all;
}

// libvterm's state keeps the cursor 0-based; adding 1 gives the 1-based place the tests use.
int VtermScreen::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.row + 1;
}

int VtermScreen::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.col + 1;
}

int VtermScreen::foreground(int row, int column) const {
  checkPlace(row, column);
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return colourIndex(cell.fg, true);
}

int VtermScreen::background(int row, int column) const {
  checkPlace(row, column);
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return colourIndex(cell.bg, false);
}

std::ostream& operator<<(std::ostream& out, VtermCursorShape shape) {
  switch (shape) {
    case VtermCursorShape::Block: return out << "block";
    case VtermCursorShape::Underline: return out << "underline";
    case VtermCursorShape::BarLeft: return out << "bar";
  }
  // Reached only by a value that matches no named shape, which is shown as its number.
  return out << "shape " << static_cast<int>(shape);
}

std::vector<std::string> rightTrimmed(std::vector<std::string> lines) {
  // find_last_not_of returns npos for an empty or all-blank line, and npos + 1 wraps to 0, so the
  // whole line is erased. For "ab  ", the last non-blank is at 1, so the erase starts at 2,
  // leaving "ab".
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

namespace {

std::string numberedLine(char marker, std::size_t index, const std::string& text) {
  char prefix[16];
  // Marker, then the 1-based index right-aligned in three places, then a bar. For example, marker
  // '-' and index 4 give "-  5|".
  std::snprintf(prefix, sizeof prefix, "%c%3zu|", marker, index + 1);
  return prefix + text + "\n";
}

}  // namespace

// Both sides are trimmed first, so trailing blanks never count, and equal screens give an empty
// string. Otherwise the walk runs to the longer length: an agreeing row appears once with a blank
// marker, a differing row as '-' then '+', and a row present on one side only appears just on that
// side. Example: expected {"a","b"} against actual {"a"} gives a header, then " 1|a" with a blank
// marker, then "-  2|b".
std::string screenDifference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& actual) {
  const std::vector<std::string> want = rightTrimmed(expected);
  const std::vector<std::string> have = rightTrimmed(actual);
  if (want == have) return {};
  std::string report = "screens differ (- expected, + actual):\n";
  const std::size_t rows = std::max(want.size(), have.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const bool inWant = i < want.size();
    const bool inHave = i < have.size();
    if (inWant && inHave && want[i] == have[i]) {
      report += numberedLine(' ', i, want[i]);
      continue;
    }
    if (inWant) report += numberedLine('-', i, want[i]);
    if (inHave) report += numberedLine('+', i, have[i]);
  }
  return report;
}

std::string screenDump(const std::vector<std::string>& lines) {
  std::string dump;
  const std::vector<std::string> trimmed = rightTrimmed(lines);
  for (std::size_t i = 0; i < trimmed.size(); ++i) dump += numberedLine(' ', i, trimmed[i]);
  return dump;
}

}  // namespace tonalog::test
