// The screen writer's rules, read back from the model: the fit rule, the
// column stop, the pending wrap, scrolling of rows 1-24, and number items.
#include "console/ScreenWriter.h"

#include "Fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace tonalog {
namespace {

class ScreenWriterTest : public ::testing::Test {
 protected:
  // The text of a row without its trailing blanks.
  std::string row(int r) const { return testing::trimmedRow(model, r); }
  CursorPosition at(int r, int c) const { return CursorPosition{r, c}; }
  // Puts the cursor at a column of row 1 by writing that many x's before it.
  void moveToColumn(int column) {
    screen.clearScreen();
    screen.printText(std::string(static_cast<std::size_t>(column - 1), 'x'));
  }

  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
};

// Stepping over the pending wrap leaves the screen that putChar and then
// cursorBack leave, on a middle row and on row 24, where it scrolls; outside
// the pending wrap it changes nothing.
TEST_F(ScreenWriterTest, SteppingOverThePendingWrapIsPutCharThenBack) {
  for (int rowsAbove : {3, 23}) {
    SCOPED_TRACE(rowsAbove);
    ScreenModel stepped;
    ScreenModel putAndBack;
    for (ScreenModel* m : {&stepped, &putAndBack}) {
      ScreenWriter writer(*m, display);
      writer.clearScreen();
      for (int r = 0; r < rowsAbove; ++r) writer.printLine("row");
      writer.printText(std::string(80, 'w'));
    }
    ScreenWriter(stepped, display).stepOverPendingWrap('u');
    ScreenWriter back(putAndBack, display);
    back.putChar('u');
    back.cursorBack();
    EXPECT_EQ(stepped.cursor, putAndBack.cursor);
    for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(stepped.rowText(r), putAndBack.rowText(r)) << r;
  }
  screen.printText("ab");
  screen.stepOverPendingWrap('u');
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(screen.cursor(), at(1, 3));
}

TEST_F(ScreenWriterTest, ClearBlanksAllRowsAndHomesTheCursor) {
  screen.printLine("something");
  model.cell(25, 80).character = 'z';
  screen.clearScreen();
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  EXPECT_EQ(screen.cursor(), at(1, 1));
}

TEST_F(ScreenWriterTest, EightyCharactersAndALineEndTakeOneRow) {
  screen.printLine(std::string(80, 'a'));
  screen.printText("next");
  EXPECT_EQ(row(1), std::string(80, 'a'));
  EXPECT_EQ(row(2), "next");
  EXPECT_EQ(screen.cursor(), at(2, 5));
}

TEST_F(ScreenWriterTest, WritingIntoColumn80LeavesThePendingWrap) {
  moveToColumn(78);
  screen.printText("abc");
  EXPECT_EQ(row(1), std::string(77, 'x') + "abc");
  EXPECT_EQ(screen.cursor(), at(1, 81));
  screen.putChar('d');
  EXPECT_EQ(row(2), "d");
  EXPECT_EQ(screen.cursor(), at(2, 2));
}

TEST_F(ScreenWriterTest, AnItemThatDoesNotFitStartsOnTheNextRow) {
  moveToColumn(79);
  screen.printText("abc");
  EXPECT_EQ(row(1), std::string(78, 'x'));
  EXPECT_EQ(row(2), "abc");
}

TEST_F(ScreenWriterTest, AnItemLongerThanARowBreaksAtColumn80) {
  screen.printText(std::string(85, 'b'));
  EXPECT_EQ(row(1), std::string(80, 'b'));
  EXPECT_EQ(row(2), "bbbbb");
  EXPECT_EQ(screen.cursor(), at(2, 6));
}

TEST_F(ScreenWriterTest, EmptyTextChangesNothingAndEmptyLineOnlyEndsTheRow) {
  moveToColumn(10);
  const ScreenModel before = model;
  screen.printText("");
  EXPECT_EQ(model, before);
  screen.printLine("");
  EXPECT_EQ(screen.cursor(), at(2, 1));
  EXPECT_EQ(row(1), std::string(9, 'x'));
}

TEST_F(ScreenWriterTest, ColumnStops) {
  struct Case {
    int fromColumn;
    std::int16_t stop;
    CursorPosition expected;
  };
  const Case cases[] = {
      {30, 30, {1, 30}},                                                     // already there: nothing written
      {31, 30, {2, 30}},                                                     // past it: next row, 29 spaces
      {81, 30, {2, 30}},                                                     // pending wrap: next row
      {1, 30, {1, 30}},                                                      // 29 spaces on this row
      {1, 0, {1, 1}},                                                        // 0 and 81 both aim at column 1
      {1, 81, {1, 1}},   {5, 0, {2, 1}}, {5, 81, {2, 1}}, {10, -5, {2, 1}},  // below 1 counts as 1
      {1, 95, {1, 15}},                                                      // taken modulo the width
  };
  for (const Case& c : cases) {
    moveToColumn(c.fromColumn);
    screen.tabTo(c.stop);
    EXPECT_EQ(screen.cursor(), c.expected) << "from " << c.fromColumn << " stop " << c.stop;
    // Only spaces were written: row 1 still holds just the x's, a new row nothing.
    EXPECT_EQ(row(1), std::string(static_cast<std::size_t>(c.fromColumn - 1), 'x'));
    EXPECT_EQ(row(2), "");
  }
}

TEST_F(ScreenWriterTest, AColumnStopNeverWritesIntoColumn80) {
  moveToColumn(70);
  screen.tabTo(80);
  EXPECT_EQ(screen.cursor(), at(1, 80));
  EXPECT_EQ(model.cell(1, 80).character, ' ');
}

TEST_F(ScreenWriterTest, LineEndOnRow24ScrollsRows1To24Only) {
  for (int r = 1; r <= 24; ++r) {
    screen.printText("line " + std::to_string(r));
    if (r < 24) screen.endLine();
  }
  model.cell(25, 1).character = ' ';
  screen.endLine();
  EXPECT_EQ(row(1), "line 2");
  EXPECT_EQ(row(23), "line 24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(screen.cursor(), at(24, 1));
}

TEST_F(ScreenWriterTest, AWrapOnRow24ScrollsToo) {
  screen.setCursor(24, 79);
  screen.printText("ab");
  screen.putChar('c');
  EXPECT_EQ(row(23), std::string(78, ' ') + "ab");
  EXPECT_EQ(row(24), "c");
  EXPECT_EQ(row(25), "");
}

TEST_F(ScreenWriterTest, CursorBackCrossesRowStartsAndLeavesThePendingWrap) {
  screen.setCursor(3, 81);
  screen.cursorBack();
  EXPECT_EQ(screen.cursor(), at(3, 80));
  screen.setCursor(3, 1);
  screen.cursorBack();
  EXPECT_EQ(screen.cursor(), at(2, 80));
}

TEST(NumberText, SevenSignificantDigitsPlainOrWithExponent) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {3.0f, " 3"},
      {-2.0f, "-2"},
      {100.0f, " 100"},
      {2.5f, " 2.5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {0.0001f, " .0001"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {99999.99609375f, " 100000"},  // seven nines round up to a one a place higher
      {1e38f, " 1E+38"},
      {-1.5e-30f, "-1.5E-30"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST_F(ScreenWriterTest, NumberItemHasSignPositionAndTrailingSpace) {
  screen.printText("You had");
  screen.printNumber(3);
  screen.printText("Calls");
  EXPECT_EQ(row(1), "You had 3 Calls");
  moveToColumn(79);
  screen.printNumber(3);  // " 3 " does not fit in columns 79-80: the whole item moves
  EXPECT_EQ(row(2), " 3");
  EXPECT_EQ(screen.cursor(), at(2, 4));
}

}  // namespace
}  // namespace tonalog
