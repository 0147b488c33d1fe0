// The prompted line input on the headless screen: the "? " mark, the echo
// and its redraws, the line advance, and "Redo from start" with the value
// errors, driven by typed key bytes.
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "Fakes.h"
#include "base/BreakRequest.h"
#include "console/KeyboardInput.h"
#include "console/LineInput.h"
#include "console/TranscriptDisplay.h"
#include "base/RunTimeError.h"

namespace tonalog {
namespace {

using testing::FakeKeySource;

class LineInputTest : public ::testing::Test {
 protected:
  void TearDown() override { BreakRequest::clear(); }

  std::string row(int r) const { return testing::trimmedRow(model, r); }
  std::vector<std::string> rows(int first, int last) const {
    std::vector<std::string> all;
    for (int r = first; r <= last; ++r) all.push_back(row(r));
    return all;
  }

  ScreenModel model;
  testing::RecordingDisplay display;
  ScreenWriter screen{model, display};
  FakeKeySource keys;
  KeyboardInput keyboard{keys, screen, InputMode::Terminal};
  LineInput lines{keyboard, screen};
};

TEST_F(LineInputTest, ANumberLineIsEchoedBehindTheMarkAndEndsTheRow) {
  keys.type("888\r");
  EXPECT_EQ(lines.inputNumber(), 888.0f);
  EXPECT_EQ(row(1), "? 888");
  EXPECT_EQ(screen.cursor(), (CursorPosition{2, 1}));
  EXPECT_FALSE(model.cursorVisible);
}

TEST_F(LineInputTest, ALineThatDoesNotReadIsAskedForAgainBelow) {
  keys.type("10,000\r10000\r");
  EXPECT_EQ(lines.inputNumber(), 10000.0f);
  EXPECT_EQ(rows(1, 5), (std::vector<std::string>{"? 10,000", "", "Redo from start", "? 10000", ""}));
  EXPECT_EQ(screen.cursor(), (CursorPosition{5, 1}));
}

TEST_F(LineInputTest, ValueErrorsGetARowOfTheirOwn) {
  keys.type("1E39\r5.5%\r-3.5\r");
  EXPECT_EQ(lines.inputNumber(), -3.5f);
  EXPECT_EQ(rows(1, 9), (std::vector<std::string>{"? 1E39", "", "Overflow", "Redo from start", "? 5.5%", "",
                                                  "Type mismatch", "Redo from start", "? -3.5"}));
}

TEST_F(LineInputTest, TextLinesKeepCaseAndFailOnAComma) {
  keys.type("Y,N\r  \"y\"  \r");
  EXPECT_EQ(lines.inputText(), "y");
  EXPECT_EQ(rows(1, 4), (std::vector<std::string>{"? Y,N", "", "Redo from start", "?   \"y\""}));
}

TEST_F(LineInputTest, EscErasesTheTextOnScreenAndReturnsBehindTheMark) {
  keys.type("12345\x1b");
  keys.typeAt(100, "7\r");  // after the lone Esc has been settled
  // A clock that jumps past the Esc delay on every look settles the Esc at once.
  KeyboardInput kb(keys, screen, InputMode::Terminal, [n = std::chrono::nanoseconds(0)]() mutable {
    return n += std::chrono::milliseconds(30);
  });
  EXPECT_EQ(LineInput(kb, screen).inputNumber(), 7.0f);
  EXPECT_EQ(row(1), "? 7");
}

TEST_F(LineInputTest, InsertModeRedrawsTheRestAndShowsTheHalfBlockCursor) {
  keys.type("abd\x1b[D\x1b[2~c");
  keys.typeAt(50, "\r");
  EXPECT_EQ(lines.inputText(), "abcd");
  EXPECT_EQ(row(1), "? abcd");
  EXPECT_EQ(display.shownShape, CursorShape::HalfBlock);  // the last key came in insert mode
}

TEST_F(LineInputTest, TheEchoWrapsAtColumn80AndTheCursorMovesToTheNextRow) {
  keys.type(std::string(78, 'a'));
  keys.typeAt(10, "bc\x1b[D\x1b[D\x1b[D\r");  // back across the row boundary, then Enter
  EXPECT_EQ(lines.inputText(), std::string(78, 'a') + "bc");
  EXPECT_EQ(row(1), "? " + std::string(78, 'a'));
  EXPECT_EQ(row(2), "bc");
  // Enter with the cursor on row 1: the line advance starts from there.
  EXPECT_EQ(screen.cursor(), (CursorPosition{2, 1}));
}

TEST_F(LineInputTest, ACursorInThePendingWrapStandsAtTheStartOfTheNextRow) {
  keys.type(std::string(78, 'a'));
  keys.typeAt(10, "\r");
  EXPECT_EQ(lines.inputText(), std::string(78, 'a'));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(screen.cursor(), (CursorPosition{3, 1}));  // Enter was pressed on row 2
}

TEST_F(LineInputTest, AnEchoOnTheLastRowScrollsTheTextArea) {
  screen.setCursor(24, 1);
  model.cell(1, 1).character = 'T';
  keys.type(std::string(85, 'z') + "\r");
  EXPECT_EQ(lines.inputText(), std::string(85, 'z'));
  EXPECT_EQ(row(22), "? " + std::string(78, 'z'));
  EXPECT_EQ(row(23), std::string(7, 'z'));
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(screen.cursor(), (CursorPosition{24, 1}));
}

TEST_F(LineInputTest, The256thCharacterSoundsTheBell) {
  keys.type(std::string(256, 'q') + "\r");
  EXPECT_EQ(lines.inputText(), std::string(255, 'q'));
  EXPECT_EQ(display.bells, 1);
}

TEST_F(LineInputTest, CtrlCInTheEditorRaisesTheBreak) {
  keys.type("12\x03");
  EXPECT_THROW(lines.inputNumber(), BreakRequested);
  EXPECT_TRUE(BreakRequest::pending());
}

// However a break leaves the editor's wait (Ctrl+C typed there, SIGINT from
// outside, an input that has ended), the cursor it showed is hidden again, so
// "Hit any key to return to system" does not show it.
TEST_F(LineInputTest, ABreakDuringTheWaitHidesTheCursor) {
  keys.type("12\x03");
  EXPECT_THROW(lines.inputNumber(), BreakRequested);
  EXPECT_FALSE(model.cursorVisible);
  BreakRequest::clear();

  keys.type("4");
  BreakRequest::raise(SIGINT);  // kill -INT, or Alt+Ctrl+C
  EXPECT_THROW(lines.inputNumber(), BreakRequested);
  EXPECT_FALSE(model.cursorVisible);
  BreakRequest::clear();

  keys.endInput();
  EXPECT_THROW(LineInput(keyboard, screen).inputNumber(), BreakRequested);
  EXPECT_FALSE(model.cursorVisible);
}

// In a plain transcript a typed line that wraps at column 80 reads as typed,
// broken where the screen breaks it: the cursor's step onto the next row at
// each wrap adds no character.
TEST(LineInputTranscript, AWrappedLineGainsNoSpaceAtTheWrap) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdWriter out(fds[1]);
  TranscriptDisplay transcript(out);
  ScreenModel model;
  ScreenWriter screen(model, transcript);
  FakeKeySource keys;
  KeyboardInput keyboard(keys, screen, InputMode::Terminal);
  const std::string typed = std::string(78, 'a') + std::string(80, 'b') + "cd";  // wraps twice
  keys.type(typed + "\r");
  EXPECT_EQ(LineInput(keyboard, screen).inputText(), typed);
  transcript.finish();
  ::close(fds[1]);
  std::string written(4096, '\0');
  written.resize(static_cast<std::size_t>(::read(fds[0], written.data(), written.size())));
  ::close(fds[0]);
  EXPECT_EQ(written, "? " + std::string(78, 'a') + "\n" + std::string(80, 'b') + "\ncd\n");
}

TEST_F(LineInputTest, AltCtrlCIsTheBreakKeyAnywhere) {
  keys.type("\x1b\x03");
  EXPECT_THROW(keyboard.waitAnyKey(), BreakRequested);
}

TEST_F(LineInputTest, AnInputThatEndsMidLineEndsTheRunInsteadOfHanging) {
  KeyboardInput redirected(keys, screen, InputMode::RedirectedLines);
  keys.type("12");
  keys.endInput();
  EXPECT_THROW(LineInput(redirected, screen).inputNumber(), BreakRequested);
}

TEST_F(LineInputTest, UnmappableCharactersRingTheBellAndAreDropped) {
  keys.type(
      "a\xe2\x82\xac"
      "b\r");  // a, the euro sign, b
  EXPECT_EQ(lines.inputText(), "ab");
  EXPECT_EQ(display.bells, 1);
}

TEST_F(LineInputTest, CodePageCharactersFromUtf8AreKept) {
  keys.type("caf\xc3\xa9\r");
  EXPECT_EQ(lines.inputText(), "caf\x82");
  EXPECT_EQ(model.cell(1, 6).character, 0x82);
}

}  // namespace
}  // namespace tonalog
