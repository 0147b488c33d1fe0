// The 80x25 text screen as data: the one truth about what the user sees.
//
// Rows and columns count from 1. Rows 1 to 24 are the text area, which line
// ends and wraps scroll; row 25 sits below it and nothing written through the
// screen writer reaches it. The cursor's column runs to 81: column 81 is the
// pending wrap, reached by writing into column 80 and left by the next
// character or line end. Renderers mirror this model onto a device; tests read
// it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tonalog {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kTextAreaRows = 24;
inline constexpr int kPendingWrapColumn = kScreenColumns + 1;

// Light grey on black, the screen's default and only attribute.
inline constexpr std::uint8_t kDefaultAttribute = 0x07;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kDefaultAttribute;
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

struct CursorPosition {
  int row = 1;
  int column = 1;  // 1 to 81; 81 is the pending wrap
  friend constexpr bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// How the cursor shows while the line editor waits: an underline in overwrite
// mode, a half block in insert mode.
enum class CursorShape : std::uint8_t { Underline, HalfBlock };

using ScreenRow = std::array<Cell, kScreenColumns>;

class ScreenModel {
 public:
  // The cell at row (1-25), column (1-80).
  Cell& cell(int row, int column) { return rows_[index(row)][index(column)]; }
  const Cell& cell(int row, int column) const { return rows_[index(row)][index(column)]; }
  const ScreenRow& row(int row) const { return rows_[index(row)]; }

  // The characters of one row as text, trailing blanks kept (80 bytes).
  std::string rowText(int row) const;

  // Blanks every cell of a row in the default attribute.
  void blankRow(int row);
  // Moves rows 2-24 up by one, losing row 1 and blanking row 24; row 25 stays.
  void scrollTextAreaUp();

  CursorPosition cursor{};
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;

  friend bool operator==(const ScreenModel&, const ScreenModel&) = default;

 private:
  static constexpr std::size_t index(int oneBased) { return static_cast<std::size_t>(oneBased - 1); }

  std::array<ScreenRow, kScreenRows> rows_{};
};

}  // namespace tonalog
