// The prompted line input on a real terminal, through the line-input probe:
// each argument of the probe asks for one line ("number" or "text") below
// "Enter a number" or "Enter a text", and shows the value read on the row
// below ("= 12", "= [ok]"), then "done". Covered: typing and Enter, a line
// that does not read and "Redo from start", Esc erasing the line, insert and
// overwrite with their cursor shapes, a line wrapping at column 80, and a
// break inside a line by key and by signal.
#include <signal.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

// The user's terminal shows a steady bar cursor before the probe starts, so
// the underline of overwrite mode can only come from the program.
constexpr const char* kBarCursor = "\x1b[6 q";

constexpr const char* kLeft = "\x1b[D";
constexpr const char* kInsert = "\x1b[2~";

// Rows from row 1 as a screen of 25 (the rest blank).
std::vector<std::string> screenOf(std::vector<std::string> rows) {
  rows.resize(VtermScreen::kRows);
  return rows;
}

// `text` as the screen shows it from column 1: a row for each 80 characters.
std::vector<std::string> wrapped(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += VtermScreen::kColumns) {
    rows.push_back(text.substr(at, VtermScreen::kColumns));
  }
  return rows;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> rows;
  for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// Keys typed into the line, then what the screen must show while the line
// waits for more: its rows, the cursor's place (shown) and shape.
struct LineStep {
  std::string keys;
  std::vector<std::string> rows;
  int cursorRow;
  int cursorColumn;
  VtermCursorShape shape;
};

struct LineCase {
  const char* name;
  std::string kind;  // the probe's argument: "number" or "text"
  std::vector<LineStep> steps;
  // After Enter: the screen once the probe has ended.
  std::vector<std::string> finalRows;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

std::string nameOfLineCase(const ::testing::TestParamInfo<LineCase>& testCase) { return testCase.param.name; }

std::unique_ptr<PtyHarness> startProbe(const TempDir& dir, const std::string& kind) {
  return std::make_unique<PtyHarness>(PtyLaunch{TONALOG_PROBE_BINARY, {kind}, dir.path(), kBarCursor});
}

::testing::AssertionResult waitForLine(PtyHarness& pty, const LineStep& step) {
  const std::vector<std::string> expected = screenOf(step.rows);
  const auto shown = [&](const VtermScreen& screen) {
    return screenDifference(expected, screen.lines()).empty() && screen.cursorRow() == step.cursorRow &&
           screen.cursorColumn() == step.cursorColumn && screen.cursorVisible() &&
           screen.cursorShape() == step.shape;
  };
  ::testing::AssertionResult result = pty.waitForScreen("the line after \"" + step.keys + "\"", shown);
  if (!result) {
    result << "expected the cursor shown at row " << step.cursorRow << ", column " << step.cursorColumn
           << " as " << step.shape << "; it is " << pty.screen().cursorShape() << "\n"
           << screenDifference(expected, pty.screen().lines());
  }
  return result;
}

// The first line's prompt, the cursor behind it as an underline. Keys are
// typed only from then on, when the terminal is surely in raw mode.
::testing::AssertionResult waitForPrompt(PtyHarness& pty, const std::string& kind) {
  return waitForLine(pty, LineStep{"", {"Enter a " + kind, "?"}, 2, 3, VtermCursorShape::Underline});
}

class LineInput : public ::testing::TestWithParam<LineCase> {
 protected:
  TempDir dir_;
};

TEST_P(LineInput, EditsAndReadsTheLine) {
  const LineCase& c = GetParam();
  auto pty = startProbe(dir_, c.kind);
  ASSERT_TRUE(waitForPrompt(*pty, c.kind));
  for (const LineStep& step : c.steps) {
    pty->sendKeys(step.keys);
    ASSERT_TRUE(waitForLine(*pty, step));
  }
  pty->sendKeys("\r");
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenReads(screenOf(c.finalRows), pty->screen()));
  EXPECT_EQ(pty->screen().cursorRow(), static_cast<int>(c.finalRows.size()) + 1);
  EXPECT_EQ(pty->screen().cursorColumn(), 1);
  EXPECT_EQ(pty->screen().bellCount(), 0);
  expectTerminalGivenBack(*pty);
}

using enum VtermCursorShape;

const std::string kNinety = [] {
  std::string text;
  for (int i = 0; i < 90; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Lines, LineInput,
    ::testing::Values(
        LineCase{"TypedNumber",
                 "number",
                 {{"12", {"Enter a number", "? 12"}, 2, 5, Underline}},
                 {"Enter a number", "? 12", "= 12", "done"}},
        // Two items where one number is asked for: the line is asked for again.
        LineCase{
            "CommaInANumberRedoesFromStart",
            "number",
            {{"10,000\r", {"Enter a number", "? 10,000", "", "Redo from start", "?"}, 5, 3, Underline},
             {"10000", {"Enter a number", "? 10,000", "", "Redo from start", "? 10000"}, 5, 8, Underline}},
            {"Enter a number", "? 10,000", "", "Redo from start", "? 10000", "= 10000", "done"}},
        LineCase{"EscErasesTheLine",
                 "text",
                 {{"abc", {"Enter a text", "? abc"}, 2, 6, Underline},
                  {"\x1b", {"Enter a text", "?"}, 2, 3, Underline},
                  {"ok", {"Enter a text", "? ok"}, 2, 5, Underline}},
                 {"Enter a text", "? ok", "= [ok]", "done"}},
        // Overwrite replaces the 1 with a 3; after Ins the 4 goes in between.
        LineCase{"InsertAndOverwrite",
                 "number",
                 {{"12", {"Enter a number", "? 12"}, 2, 5, Underline},
                  {std::string(kLeft) + kLeft + "3", {"Enter a number", "? 32"}, 2, 4, Underline},
                  {kInsert, {"Enter a number", "? 32"}, 2, 4, Block},
                  {"4", {"Enter a number", "? 342"}, 2, 5, Block}},
                 {"Enter a number", "? 342", "= 342", "done"}},
        LineCase{
            "LongLineWrapsAtColumn80",
            "text",
            {{kNinety, joined({{"Enter a text"}, wrapped("? " + kNinety)}), 3, 13, Underline}},
            joined({{"Enter a text"}, wrapped("? " + kNinety), wrapped("= [" + kNinety + "]"), {"done"}})}),
    nameOfLineCase);

// A break while a line is being typed: "*Break*" right behind the text.
struct BreakCase {
  const char* name;
  std::string keys;  // typed to break, if any
  int signal;        // sent to break, if no keys
  bool waitsForKey;  // "Hit any key to return to system", then a key ends the run
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

std::string nameOfBreakCase(const ::testing::TestParamInfo<BreakCase>& testCase) {
  return testCase.param.name;
}

class BreakInALine : public ::testing::TestWithParam<BreakCase> {
 protected:
  TempDir dir_;
};

TEST_P(BreakInALine, EndsTheRunWithBreakBehindTheText) {
  const BreakCase& c = GetParam();
  auto pty = startProbe(dir_, "number");
  ASSERT_TRUE(waitForPrompt(*pty, "number"));
  pty->sendKeys("12");
  ASSERT_TRUE(waitForLine(*pty, LineStep{"12", {"Enter a number", "? 12"}, 2, 5, Underline}));

  if (c.keys.empty()) {
    pty->sendSignal(c.signal);
  } else {
    pty->sendKeys(c.keys);
  }
  std::vector<std::string> rows{"Enter a number", "? 12*Break*"};
  if (c.waitsForKey) {
    rows.push_back("Hit any key to return to system");
    const auto waiting = [&](const VtermScreen& screen) {
      return screenDifference(screenOf(rows), screen.lines()).empty() && screen.cursorRow() == 3 &&
             screen.cursorColumn() == 32;
    };
    ASSERT_TRUE(pty->waitForScreen("\"Hit any key to return to system\"", waiting));
    ASSERT_TRUE(pty->pressBackspaceUntilExit());
  } else {
    // Nobody is asked for a key: the run ends by itself.
    ASSERT_TRUE(pty->waitForExit());
  }
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenReads(screenOf(rows), pty->screen()));
  EXPECT_EQ(pty->screen().cursorRow(), static_cast<int>(rows.size()) + 1);
  EXPECT_EQ(pty->screen().cursorColumn(), 1);
  expectTerminalGivenBack(*pty);
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakInALine,
                         ::testing::Values(BreakCase{"CtrlC", "\x03", 0, true},
                                           BreakCase{"AltCtrlC", "\x1b\x03", 0, true},
                                           BreakCase{"SIGINT", "", SIGINT, true},
                                           BreakCase{"SIGTERM", "", SIGTERM, false}),
                         nameOfBreakCase);

}  // namespace
}  // namespace tonalog::test
