// A fixed screen as data: lines of text, each at a column stop or from
// column 1, each ended or left open with the cursor behind it. The dialogue's
// pages are written from such tables, so their texts read as they appear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/ScreenWriter.h"

namespace tonalog {

enum class LineEnd : std::uint8_t { Ended, Open };

struct ScreenLine {
  std::string text;
  std::int16_t column = 0;  // a column stop before the text; 0 for none
  LineEnd end = LineEnd::Ended;
};

// A text at a column stop, ended.
inline ScreenLine at(std::int16_t column, std::string text) { return ScreenLine{std::move(text), column}; }
// A text left open, with the cursor directly behind it.
inline ScreenLine open(std::string text) { return ScreenLine{std::move(text), 0, LineEnd::Open}; }

// Writes the lines in order.
inline void writeLines(ScreenWriter& screen, const std::vector<ScreenLine>& lines) {
  for (const ScreenLine& line : lines) {
    if (line.column != 0) screen.tabTo(line.column);
    if (line.end == LineEnd::Ended) {
      screen.printLine(line.text);
    } else {
      screen.printText(line.text);
    }
  }
}

}  // namespace tonalog
