/*
 * Row operations on the stored 25x80 cells: copying a row out as text, blanking a row, and
 * scrolling rows 1-24.
 */
#include "console/ScreenModel.h"

#include <algorithm>

namespace tonalog {

std::string ScreenModel::rowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (const Cell& c : rows_[index(row)]) text.push_back(static_cast<char>(c.character));
  return text;
}

void ScreenModel::blankRow(int row) { rows_[index(row)].fill(Cell{}); }

void ScreenModel::scrollTextAreaUp() {
  // Indices 1-23 move to 0-22, so row 25 never takes part in the scroll.
  std::move(rows_.begin() + 1, rows_.begin() + kTextAreaRows, rows_.begin());
  blankRow(kTextAreaRows);
}

}  // namespace tonalog
