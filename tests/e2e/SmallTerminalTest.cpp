// A terminal smaller than 80x25, run for real in a pseudo-terminal that
// reports 80x24 (the most common default): the program shows one line, the
// size message, instead of the screen. There Ctrl+C, Esc and q end the run at
// once, the terminal given back and the call that was open logged, and no
// other key answers a screen nobody can see; a window made large enough goes
// on with the dialogue where it stood.
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

const std::string kSizeMessage = "Tonalog needs an 80x25 terminal; this one is 80x24.";

// A call whose 4 and 2 are heard and then never tagged (the delay of 0 is never
// reached), so it is open until the run ends.
constexpr const char* kOpenCallScript = "idle x100\ntone 4 x50\nidle x100\ntone 2 x50\nidle\n";

PtyLaunch launchIn(const std::filesystem::path& dir, int rows) {
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--pace", "max", "--receiver", "script:calls.script"};
  launch.workingDirectory = dir;
  launch.terminalPrelude = kUserTerminalState;
  launch.rows = rows;
  return launch;
}

::testing::AssertionResult waitForSizeMessage(PtyHarness& pty) {
  return pty.waitForScreen("the size message",
                           [](const VtermScreen& s) { return s.rowText(1).rfind(kSizeMessage, 0) == 0; });
}

struct QuitKey {
  const char* name;
  const char* bytes;
};

void PrintTo(const QuitKey& key, std::ostream* out) { *out << key.name; }

class SizeMessage : public ::testing::TestWithParam<QuitKey> {
 protected:
  // Checks the end: status 0, the size message left with the shell's cursor below it, the terminal as found.
  void expectEndedAtTheSizeMessage(PtyHarness& pty) {
    ASSERT_TRUE(pty.waitForExit());
    EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
    EXPECT_EQ(pty.screen().rowText(1).rfind(kSizeMessage, 0), 0u) << pty.screen().rowText(1);
    EXPECT_EQ(pty.screen().cursorRow(), 2);
    EXPECT_EQ(pty.screen().cursorColumn(), 1);
    expectTerminalGivenBack(pty);
  }

  TempDir dir_;
};

// Started in a window too small, the run ends at the key, on the first page it never showed.
TEST_P(SizeMessage, KeyEndsTheRunAtOnce) {
  writeFile(dir_.path() / "calls.script", "idle\n");
  PtyHarness pty(launchIn(dir_.path(), 24));
  ASSERT_TRUE(waitForSizeMessage(pty));
  pty.sendKeys(GetParam().bytes);
  expectEndedAtTheSizeMessage(pty);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "DTMF.DAT"));
}

// A window made too small while decoding: the key ends the run, and the call
// that was open is logged first, as at any end of decoding.
TEST_P(SizeMessage, KeyWhileDecodingLogsTheOpenCall) {
  writeFile(dir_.path() / "calls.script", kOpenCallScript);
  PtyHarness pty(launchIn(dir_.path(), 25));
  ASSERT_TRUE(passDialogue(pty, DialogueAnswers{.tagDelay = "0"}));
  ASSERT_TRUE(pty.waitForScreen("the open call",
                                [](const VtermScreen& s) { return s.rowText(6).rfind("42", 0) == 0; }));
  pty.resize(24, 80);
  ASSERT_TRUE(waitForSizeMessage(pty));
  pty.sendKeys(GetParam().bytes);
  expectEndedAtTheSizeMessage(pty);
  const std::string log = readFile(dir_.path() / "DTMF.DAT");
  EXPECT_EQ(log.substr(0, 29), "42" + std::string(27, ' ')) << log;
}

INSTANTIATE_TEST_SUITE_P(Keys, SizeMessage,
                         ::testing::Values(QuitKey{"CtrlC", "\x03"}, QuitKey{"Esc", "\x1b"},
                                           QuitKey{"q", "q"}, QuitKey{"Q", "Q"}),
                         [](const ::testing::TestParamInfo<QuitKey>& key) {
                           return std::string(key.param.name);
                         });

// Other keys at the size message are dropped; once the window is 80x25 the
// first page shows and the dialogue goes on from there.
TEST(SmallTerminal, AResizeToEightyByTwentyFiveGoesOn) {
  TempDir dir;
  writeFile(dir.path() / "calls.script", "idle\n");
  PtyHarness pty(launchIn(dir.path(), 24));
  ASSERT_TRUE(waitForSizeMessage(pty));
  // Would pass two pages and accept the terms, were they shown.
  ASSERT_TRUE(pty.sendKeysAndWaitUntilRead("  y"));
  pty.resize(25, 80);
  ASSERT_TRUE(answer(pty, "WHAT THIS PROGRAM IS ABOUT", " "));
  ASSERT_TRUE(answer(pty, "RIGHT TO DISTRIBUTE", " "));
  ASSERT_TRUE(answer(pty, "Type <Y> for Yes or <N> for No", "n"));
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  expectTerminalGivenBack(pty);
}

}  // namespace
}  // namespace tonalog::test
