/*
 * Builds expected screens from text fixtures and compares them with the emulator's screen.
 * expectedLines loads a fixture's rows and overlays the replaced ones; screenIs and
 * waitForScreenIs compare those with the live screen, once maskClock has swapped its clock texts
 * for the masks the fixtures hold, and check the cursor too. taggedCallRow and recordPattern give
 * the screen row and the DTMF.DAT pattern for a call. expectTerminalGivenBack reads the modes the
 * harness saved at start and at exit, then writes to the emulator.
 */
#include "ScreenFixtures.h"

#include <termios.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "ProcessHelpers.h"

namespace tonalog::test {

namespace {

// Hex, so the flag bits that differ can be read off in a failure message.
std::string flagsText(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag " << modes.c_cflag
       << " lflag " << modes.c_lflag;
  return text.str();
}

// Compares the four flag words and every control character; other termios fields, such as the
// speeds, are not compared.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool cursorMatches(const CursorAt& expected, const VtermScreen& screen) {
  return screen.cursorRow() == expected.row && screen.cursorColumn() == expected.column &&
         screen.cursorVisible() == expected.shown;
}

CursorAt cursorOf(const VtermScreen& screen) {
  return CursorAt{screen.cursorRow(), screen.cursorColumn(), screen.cursorVisible()};
}

}  // namespace

std::string taggedCallRow(const std::string& shown) {
  std::string row = shown;
  // Pads or cuts the keys to 29 columns, so the 8-character time mask fills columns 30-37 and,
  // after 12 blanks, the date mask starts at column 50; "42" gets 27 blanks.
  row.resize(29, ' ');
  return row + kTimeMask + std::string(12, ' ') + kDateMask;
}

std::string recordPattern(const std::string& keys) {
  // Escapes each '*' so it matches itself; the other characters go into the pattern as they stand.
  const std::string escaped = std::regex_replace(keys, std::regex("[*]"), "\\*");
  // The blank run fills the keys out to 29 columns: for "42" it reads " {27}".
  return escaped + " {" + std::to_string(29 - keys.size()) +
         "}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n";
}

std::string fixtureText(const std::string& name) { return readFile(kFixtureDir / name); }

std::vector<std::string> fixtureScreen(const std::string& name) {
  std::istringstream text(fixtureText(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // The failure does not stop the test; the rows are still returned, and expectedLines then pads
  // or cuts them to 25.
  if (lines.size() != VtermScreen::kRows) {
    ADD_FAILURE() << name << " has " << lines.size() << " lines, not " << VtermScreen::kRows;
  }
  return lines;
}

std::string maskClock(const std::string& text) {
  static const std::regex time(R"(([01][0-9]|2[0-4]):[0-5][0-9]:[0-5][0-9])");
  static const std::regex date(R"((0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-[0-9]{4})");
  return std::regex_replace(std::regex_replace(text, time, kTimeMask), date, kDateMask);
}

std::vector<std::string> maskClock(std::vector<std::string> lines) {
  for (std::string& line : lines) line = maskClock(line);
  return lines;
}

std::ostream& operator<<(std::ostream& out, const CursorAt& cursor) {
  return out << "row " << cursor.row << ", column " << cursor.column
             << (cursor.shown ? ", shown" : ", hidden");
}

std::vector<std::string> expectedLines(const ExpectedScreen& expected) {
  std::vector<std::string> lines = fixtureScreen(expected.fixture);
  lines.resize(VtermScreen::kRows);
  // Row numbers are 1-based; at() throws for a row outside 1-25.
  for (const auto& [row, text] : expected.rows) lines.at(static_cast<std::size_t>(row - 1)) = text;
  return lines;
}

ExpectedScreen decoderScreenWith(const std::vector<std::string>& rows, CursorAt cursor) {
  ExpectedScreen screen{"decoder-heading.txt", {}, cursor};
  // The first given row replaces row 6, the next row 7, and so on, overriding the fixture's rows
  // there.
  for (std::size_t i = 0; i < rows.size(); ++i) screen.rows[6 + static_cast<int>(i)] = rows[i];
  return screen;
}

ExpectedScreen exitSummary(int calls) {
  return ExpectedScreen{"exit-summary-0.txt",
                        {{4, "You had " + std::to_string(calls) + " Calls Logged to DTMF.DAT"}},
                        CursorAt{11, 1, true}};
}

::testing::AssertionResult screenIs(const ExpectedScreen& expected, const VtermScreen& actual) {
  // Only the actual screen is masked; the expected rows already hold kTimeMask and kDateMask where
  // a clock shows.
  const std::string difference = screenDifference(expectedLines(expected), maskClock(actual.lines()));
  if (difference.empty() && cursorMatches(expected.cursor, actual)) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "expected " << expected.fixture;
  if (!expected.rows.empty()) failure << " with " << expected.rows.size() << " rows replaced";
  failure << ", cursor at " << expected.cursor << "; the cursor is at " << cursorOf(actual) << "\n";
  if (!difference.empty()) failure << difference;
  return failure;
}

::testing::AssertionResult waitForScreenIs(PtyHarness& pty, const ExpectedScreen& expected,
                                           std::chrono::milliseconds timeout) {
  const std::vector<std::string> lines = expectedLines(expected);
  // Recomputed after every chunk of output; the expected rows are built once, outside the
  // condition.
  const auto shown = [&](const VtermScreen& screen) {
    return cursorMatches(expected.cursor, screen) &&
           screenDifference(lines, maskClock(screen.lines())).empty();
  };
  ::testing::AssertionResult result = pty.waitForScreen(expected.fixture, shown, timeout);
  // On timeout, appends both screens and both cursors as they stood when the wait gave up.
  if (!result) result << "\n" << screenIs(expected, pty.screen()).message();
  return result;
}

void expectTerminalGivenBack(PtyHarness& pty) {
  const termios& before = pty.modesAtStart();
  const termios& after = pty.modesAtExit();
  // ASSERT returns from this function, so when the start modes are not line mode with echo, none
  // of the later checks run.
  ASSERT_TRUE((before.c_lflag & ECHO) != 0 && (before.c_lflag & ICANON) != 0)
      << "the terminal should start in line mode with echo: " << flagsText(before);
  EXPECT_TRUE(sameModes(before, after))
      << "before: " << flagsText(before) << "\nafter:  " << flagsText(after);

  VtermScreen& screen = pty.screen();
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(screen.cursorShape(), VtermCursorShape::Block);
  EXPECT_TRUE(screen.cursorBlinks());

  // 81 characters on a fresh line: the 81st goes to the next line.
  screen.feed("\x1b[20;1H\x1b[J" + std::string(81, 'x'));
  // 81 characters fill row 20 and put one on row 21 only while auto-wrap is on.
  EXPECT_EQ(screen.rowText(20), std::string(80, 'x'));
  EXPECT_EQ(screen.rowText(21), "x" + std::string(79, ' ')) << "auto-wrap is still off";
  EXPECT_EQ(screen.foreground(21, 1), kTerminalDefaultColour) << "colours are still set";
  EXPECT_EQ(screen.background(21, 1), kTerminalDefaultColour) << "colours are still set";

  // A line feed on row 25 moves the whole screen up, row 25 included.
  const std::vector<std::string> beforeFeed = screen.lines();
  screen.feed("\x1b[25;1H\n");
  // After the scroll, rows 2-25 stand on rows 1-24 and row 25 is blank.
  std::vector<std::string> scrolled(beforeFeed.begin() + 1, beforeFeed.end());
  scrolled.emplace_back();
  EXPECT_TRUE(screenReads(scrolled, screen)) << "the scroll region is not the whole screen";
}

}  // namespace tonalog::test
