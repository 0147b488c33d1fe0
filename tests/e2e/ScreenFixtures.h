// Expected screens for the end-to-end tests: whole-screen text fixtures from
// tests/fixtures/ (25 lines, one a row, blanks at the ends of rows left out),
// the clock masked where a screen or transcript shows the live time and date,
// the cursor's place, and the check that the terminal was handed back.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PtyHarness.h"
#include "VtermScreen.h"

namespace tonalog::test {

const std::filesystem::path kFixtureDir = std::filesystem::path(TONALOG_SOURCE_DIR) / "tests" / "fixtures";

// What a fixture writes in place of the time (hh:mm:ss) and the date
// (mm-dd-yyyy) the program reads from the clock.
inline constexpr const char* kTimeMask = "hh:mm:ss";
inline constexpr const char* kDateMask = "mm-dd-yyyy";

// The row of a tagged call on the decoder screen: its keys as shown, the
// time from column 30 and the date from column 50, masked (keys of up to 28
// characters).
std::string taggedCallRow(const std::string& shown);
// A regular expression for the record DTMF.DAT gets for a call of `keys`
// (up to 29), its time and date left open.
std::string recordPattern(const std::string& keys);

// A fixture file's text as it is.
std::string fixtureText(const std::string& name);
// A screen fixture's 25 rows (a failure is added when it has another count).
std::vector<std::string> fixtureScreen(const std::string& name);

// `text` with every time of the form hh:mm:ss replaced by kTimeMask and every
// date of the form mm-dd-yyyy by kDateMask. Only texts a clock can give are
// taken (hours 00-24, as the time is rounded up to 24:00:00 in the last half
// second of the day; months 01-12; days 01-31), so a mask in an expected
// screen stands for a time or date in that place and of that form.
std::string maskClock(const std::string& text);
std::vector<std::string> maskClock(std::vector<std::string> lines);

// Where the cursor stands, 1-based, and whether it shows.
struct CursorAt {
  int row = 1;
  int column = 1;
  bool shown = false;
};

std::ostream& operator<<(std::ostream& out, const CursorAt& cursor);

// A whole expected screen: a fixture, some rows of it replaced (by row
// number), and the cursor.
struct ExpectedScreen {
  std::string fixture;
  std::map<int, std::string> rows;
  CursorAt cursor;
};

// The expected screen's 25 rows.
std::vector<std::string> expectedLines(const ExpectedScreen& expected);

// Whether the screen, its clock masked, reads `expected`, cursor included;
// if not, the failure shows both screens and both cursors.
::testing::AssertionResult screenIs(const ExpectedScreen& expected, const VtermScreen& actual);
// Waits until screenIs holds.
::testing::AssertionResult waitForScreenIs(PtyHarness& pty, const ExpectedScreen& expected,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);

// The decoder screen: its heading on rows 1-5, then `rows` from row 6.
ExpectedScreen decoderScreenWith(const std::vector<std::string>& rows, CursorAt cursor);
// The exit summary as the run leaves it: `calls` logged, the shell's cursor
// at the start of the row below.
ExpectedScreen exitSummary(int calls);

// The user's terminal, before the program starts, shows a steady underline
// cursor; the program must hand it back in the terminal's own default shape.
inline constexpr const char* kUserTerminalState = "\x1b[4 q";

// Checks, once the program has ended, that the terminal is as the user had
// it: the same line modes, the cursor shown in the terminal's default shape,
// auto-wrap on, no colours left set, and the whole screen as scroll region.
// The last three are seen by what the terminal does with more text, so this
// writes to the emulator and has to come last in a test.
void expectTerminalGivenBack(PtyHarness& pty);

}  // namespace tonalog::test
