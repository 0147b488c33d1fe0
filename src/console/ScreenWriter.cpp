/*
 * Writes print items into the screen model and tells the display of each change. putChar writes
 * one cell, and lineAdvance is the one place that moves to a new row or scrolls. printText,
 * printNumber and tabTo add the fit rule on top of these two. numberText builds a number's text
 * from seven rounded significant digits.
 */
#include "console/ScreenWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tonalog {

void ScreenWriter::clearScreen() {
  for (int row = 1; row <= kScreenRows; ++row) model_.blankRow(row);
  model_.cursor = CursorPosition{1, 1};
  display_.cleared();
}

void ScreenWriter::printText(std::string_view text) {
  const int length = static_cast<int>(text.size());
  // The fit rule is skipped at position 0, where a text longer than the row is written anyway and
  // wraps. At position 75, a text of 6 characters moves down, while one of 5 ends at the pending
  // wrap.
  if (printPosition() != 0 && length > kScreenColumns - printPosition()) lineAdvance();
  for (char c : text) putChar(static_cast<std::uint8_t>(c));
}

void ScreenWriter::endLine() { lineAdvance(); }

void ScreenWriter::printLine(std::string_view text) {
  printText(text);
  endLine();
}

void ScreenWriter::tabTo(std::int16_t column) {
  // Columns below 1 act as column 1, and larger columns wrap, so tabTo(90) targets position 9.
  // From the pending wrap (position 80), it always advances first.
  int target = column < 1 ? 0 : column - 1;
  target %= kScreenColumns;
  if (printPosition() > target) lineAdvance();
  for (int p = printPosition(); p < target; ++p) putChar(' ');
}

void ScreenWriter::printNumber(float value) {
  std::string item = numberText(value);
  item.push_back(' ');
  printText(item);
}

void ScreenWriter::putChar(std::uint8_t character) {
  // Writing into column 80 only moves the cursor to 81; the advance, and any scroll, waits for the
  // next character.
  if (model_.cursor.column == kPendingWrapColumn) lineAdvance();
  Cell& cell = model_.cell(model_.cursor.row, model_.cursor.column);
  cell.character = character;
  cell.attribute = kDefaultAttribute;
  ++model_.cursor.column;
  display_.characterPut(character);
}

void ScreenWriter::cursorBack() {
  CursorPosition& c = model_.cursor;
  // From column 1 it goes to column 80 of the row above; at row 1, column 1 it stays put.
  if (c.column > 1) {
    --c.column;
  } else if (c.row > 1) {
    --c.row;
    c.column = kScreenColumns;
  }
}

void ScreenWriter::stepOverPendingWrap(std::uint8_t under) {
  if (model_.cursor.column != kPendingWrapColumn) return;
  lineAdvance();
  Cell& cell = model_.cell(model_.cursor.row, model_.cursor.column);
  cell.character = under;
  cell.attribute = kDefaultAttribute;
}

void ScreenWriter::bell() { display_.bellRung(); }

// The line advance under every line end, wrap and column stop.
void ScreenWriter::lineAdvance() {
  model_.cursor.column = 1;
  // On row 24 the text area scrolls and the cursor stays there.
  const bool scrolls = model_.cursor.row >= kTextAreaRows;
  if (scrolls) {
    model_.scrollTextAreaUp();
    model_.cursor.row = kTextAreaRows;
  } else {
    ++model_.cursor.row;
  }
  display_.lineAdvanced(scrolls);
}

namespace {

// The significant digits of a positive value to seven places, rounded half up
// at the eighth from its 16-digit expansion, trailing zeros dropped, and the
// power of ten of the first digit.
struct SevenDigits {
  std::string digits;
  int firstExponent = 0;
};

SevenDigits sevenDigits(double magnitude) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);  // d.ddddddddddddddde±XX
  std::string digits{buffer[0]};
  digits.append(buffer + 2, 15);
  int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  std::string kept = digits.substr(0, 7);
  // Rounds half up at the eighth digit and carries through nines. For 9999999.5 the carry gives
  // 1000000, and the exponent goes from 6 to 7.
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1000000";
      ++exponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  return SevenDigits{kept, exponent};
}

std::string plainForm(const std::string& d, int n, int e) {
  if (e >= 0) return d + std::string(static_cast<std::size_t>(e), '0');
  if (n + e >= 1)
    return d.substr(0, static_cast<std::size_t>(n + e)) + "." + d.substr(static_cast<std::size_t>(n + e));
  return "." + std::string(static_cast<std::size_t>(-(n + e)), '0') + d;
}

std::string exponentForm(const std::string& d, int n, int e) {
  std::string text{d[0]};
  if (n > 1) text += "." + d.substr(1);
  const int power = e + n - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
  return text + tail;
}

}  // namespace

std::string numberText(float value) {
  std::string sign = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) return sign + "0";
  if (!std::isfinite(value)) return sign + (std::isnan(value) ? "NaN" : "Inf");
  const SevenDigits sd = sevenDigits(std::fabs(static_cast<double>(value)));
  const int n = static_cast<int>(sd.digits.size());
  // The value is the digits, read as an integer, times ten to e. For 1234.5 that is digits 12345
  // with e -1, so the result is 1234.5; 0.001 gives digits 1 with e -3, so ".001".
  const int e = sd.firstExponent - (n - 1);
  // 12345678 rounds to 1234568 with e 1, which is eight places before the point, so it is printed
  // as 1.234568E+07.
  const bool plain = e >= -7 && e <= 7 && n + e <= 7;
  return sign + (plain ? plainForm(sd.digits, n, e) : exponentForm(sd.digits, n, e));
}

}  // namespace tonalog
