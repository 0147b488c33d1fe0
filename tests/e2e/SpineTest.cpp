// The program's spine, run for real: a receiver script is decoded and echoed,
// a key on the keyboard ends the run with the exit summary, a break signal
// ends it at once, and the terminal is handed back as it was found. Also the
// runs that never reach the screen (command-line and script errors) and the
// run with both standard input and output redirected.
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kSourceDir = TONALOG_SOURCE_DIR;
const std::filesystem::path kDemoScript = kSourceDir / "samples" / "demo-calls.script";

// The keys samples/demo-calls.script sounds, in order.
constexpr const char* kDemoKeys = "155586753095550142*72C#";

// The colours the program draws in: light grey on black.
constexpr int kGrey = 7;
constexpr int kBlack = 0;

// A screen fixture: 25 lines, one a row, blanks at the ends of rows left out.
std::vector<std::string> fixtureScreen(const std::string& name) {
  std::istringstream text(readFile(kSourceDir / "tests" / "fixtures" / name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  if (lines.size() != VtermScreen::kRows) {
    ADD_FAILURE() << name << " has " << lines.size() << " lines, not " << VtermScreen::kRows;
  }
  return lines;
}

// A screen whose only text is `top` on row 1.
std::vector<std::string> screenWithTopRow(const std::string& top) {
  std::vector<std::string> lines(VtermScreen::kRows);
  lines[0] = top;
  return lines;
}

std::string flagsText(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag " << modes.c_cflag
       << " lflag " << modes.c_lflag;
  return text.str();
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The user's terminal, before the program starts, shows a steady underline
// cursor; the program must hand it back to the terminal's own default shape.
constexpr const char* kUserTerminalState = "\x1b[4 q";

// Checks, once the program has ended, that the terminal is as the user had
// it: the same line modes, the cursor shown in the terminal's default shape,
// auto-wrap on, no colours left set, and the whole screen as scroll region.
// The last three are seen by what the terminal does with more text, so this
// writes to the emulator and has to come last in a test.
void expectTerminalGivenBack(PtyHarness& pty) {
  const termios& before = pty.modesAtStart();
  const termios& after = pty.modesAtExit();
  ASSERT_TRUE((before.c_lflag & ECHO) != 0 && (before.c_lflag & ICANON) != 0)
      << "the terminal should start in line mode with echo: " << flagsText(before);
  EXPECT_TRUE(sameModes(before, after)) << "before: " << flagsText(before) << "\nafter:  " << flagsText(after);

  VtermScreen& screen = pty.screen();
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_EQ(screen.cursorShape(), VtermCursorShape::Block);
  EXPECT_TRUE(screen.cursorBlinks());

  // 81 characters on a fresh line: the 81st goes to the next line.
  screen.feed("\x1b[20;1H\x1b[J" + std::string(81, 'x'));
  EXPECT_EQ(screen.rowText(20), std::string(80, 'x'));
  EXPECT_EQ(screen.rowText(21), "x" + std::string(79, ' ')) << "auto-wrap is still off";
  EXPECT_EQ(screen.foreground(21, 1), kTerminalDefaultColour) << "colours are still set";
  EXPECT_EQ(screen.background(21, 1), kTerminalDefaultColour) << "colours are still set";

  // A line feed on row 25 moves the whole screen up, row 25 included.
  const std::vector<std::string> beforeFeed = screen.lines();
  screen.feed("\x1b[25;1H\n");
  std::vector<std::string> scrolled(beforeFeed.begin() + 1, beforeFeed.end());
  scrolled.emplace_back();
  EXPECT_TRUE(screenReads(scrolled, screen)) << "the scroll region is not the whole screen";
}

// Names the cases of a table by their `name` field.
template <typename Case>
std::string nameOfCase(const ::testing::TestParamInfo<Case>& testCase) {
  return testCase.param.name;
}

std::string nameOfSignal(const ::testing::TestParamInfo<int>& testCase) { return sigabbrev_np(testCase.param); }

class SpineTest : public ::testing::Test {
 protected:
  std::filesystem::path writeScript(const std::string& text) {
    const std::filesystem::path script = dir_.path() / "calls.script";
    writeFile(script, text);
    return script;
  }

  std::unique_ptr<PtyHarness> startOnTerminal(const std::filesystem::path& script) {
    return std::make_unique<PtyHarness>(PtyLaunch{
        TONALOG_BINARY, {"--receiver", "script:" + script.string()}, dir_.path(), kUserTerminalState});
  }

  TempDir dir_;
};

TEST_F(SpineTest, EchoesTheDemoScriptsKeysOnTheTopRow) {
  auto pty = startOnTerminal(kDemoScript);
  ASSERT_TRUE(pty->waitForScreenLines(screenWithTopRow(kDemoKeys), std::chrono::seconds(60)));
  const VtermScreen& screen = pty->screen();
  EXPECT_FALSE(screen.cursorVisible());
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), static_cast<int>(std::strlen(kDemoKeys)) + 1);
  for (const auto& [row, column] : {std::pair{1, 1}, std::pair{1, 23}, std::pair{25, 80}}) {
    EXPECT_EQ(screen.foreground(row, column), kGrey) << "row " << row << ", column " << column;
    EXPECT_EQ(screen.background(row, column), kBlack) << "row " << row << ", column " << column;
  }

  pty->sendKeys("x");
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
}

// Each of these, typed while the receiver is decoded, is one key and ends the run.
struct EndingKey {
  const char* name;
  const char* bytes;
};

void PrintTo(const EndingKey& key, std::ostream* out) { *out << key.name; }

class KeyEndsTheRun : public SpineTest, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(KeyEndsTheRun, WithTheExitSummaryAndTheTerminalGivenBack) {
  auto pty = startOnTerminal(writeScript("tone 7\nidle\n"));
  ASSERT_TRUE(pty->waitForScreenLines(screenWithTopRow("7")));

  pty->sendKeys(GetParam().bytes);
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenReads(fixtureScreen("exit-summary-0.txt"), pty->screen()));
  EXPECT_EQ(pty->screen().cursorRow(), 11);
  EXPECT_EQ(pty->screen().cursorColumn(), 1);
  expectTerminalGivenBack(*pty);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEndsTheRun,
                         ::testing::Values(EndingKey{"Letter", "x"}, EndingKey{"Enter", "\r"},
                                           EndingKey{"CursorUp", "\x1b[A"}, EndingKey{"F1", "\x1bOP"},
                                           EndingKey{"EscAlone", "\x1b"},
                                           // raw mode: no flow control, no signals from keys
                                           EndingKey{"CtrlS", "\x13"}, EndingKey{"CtrlC", "\x03"},
                                           EndingKey{"Utf8Letter", "\xc3\xa9"}),
                         nameOfCase<EndingKey>);

class BreakSignal : public SpineTest, public ::testing::WithParamInterface<int> {};

TEST_P(BreakSignal, EndsTheRunAtOnceWithBreakAtTheCursor) {
  auto pty = startOnTerminal(writeScript("tone 4\nidle\ntone 2\nidle\n"));
  ASSERT_TRUE(pty->waitForScreenLines(screenWithTopRow("42")));

  pty->sendSignal(GetParam());
  // No key is sent: the run must end without waiting for one.
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenReads(screenWithTopRow("42*Break*"), pty->screen()));
  // The shell goes on at the start of the row below the last text.
  EXPECT_EQ(pty->screen().cursorRow(), 2);
  EXPECT_EQ(pty->screen().cursorColumn(), 1);
  expectTerminalGivenBack(*pty);
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakSignal, ::testing::Values(SIGTERM, SIGHUP),
                         nameOfSignal);

// Runs that stop before the screen: nothing may reach standard output.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* script;  // written to calls.script in the working directory, if any
  int status;
  std::vector<std::string> inStderr;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public SpineTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, StopsWithAMessageBeforeTheScreen) {
  const CommandLineCase& c = GetParam();
  if (c.script != nullptr) writeScript(c.script);
  const RedirectedRun run = runRedirected(TONALOG_BINARY, c.arguments, dir_.path(), "/dev/null");
  ASSERT_TRUE(run.finished) << "still running after the timeout; output so far:\n" << run.out;
  EXPECT_EQ(run.status, ExitStatus::exitedWith(c.status));
  EXPECT_EQ(run.out, "");
  for (const std::string& part : c.inStderr) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
}

const std::string kUsage = "usage: tonalog";

INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLine,
    ::testing::Values(
        CommandLineCase{"UnknownOption", {"--bogus"}, nullptr, 2, {"'--bogus'", kUsage}},
        CommandLineCase{"ReceiverWithoutValue", {"--receiver"}, nullptr, 2, {"--receiver", kUsage}},
        CommandLineCase{"UnknownReceiver", {"--receiver", "modem"}, nullptr, 2, {"'modem'", kUsage}},
        CommandLineCase{"MissingScript", {"--receiver", "script:absent.script"}, nullptr, 2, {"absent.script"}},
        CommandLineCase{"BadScriptLine",
                        {"--receiver", "script:calls.script"},
                        "# calls\ntone 5 x3\nbanana\nidle\n",
                        2,
                        {"calls.script:3", "banana"}},
        CommandLineCase{"BadToneKey", {"--receiver", "script:calls.script"}, "tone E\n", 2, {"calls.script:1", "'E'"}},
        CommandLineCase{"ScriptWithoutEntries", {"--receiver", "script:calls.script"}, "# none\n\n", 2, {"calls.script"}},
        CommandLineCase{"PortReceiver", {"--receiver", "port"}, nullptr, 2, {"not supported"}},
        CommandLineCase{"PortReceiverByDefault", {}, nullptr, 2, {"not supported"}}),
    nameOfCase<CommandLineCase>);

TEST_F(SpineTest, HelpGoesToStandardOutput) {
  const RedirectedRun run = runRedirected(TONALOG_BINARY, {"--help"}, dir_.path(), "/dev/null");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(run.out.rfind(kUsage, 0), 0U) << run.out;
  EXPECT_EQ(run.err, "");
}

// With no terminal on either side the run writes a transcript: the clear at
// the start, the (empty) echo, since the waiting key ends decoding on the first
// pass, then the clear and the summary.
TEST_F(SpineTest, RedirectedRunWritesThePlainTranscript) {
  const std::filesystem::path keys = dir_.path() / "keys";
  writeFile(keys, "x\n");
  const RedirectedRun run =
      runRedirected(TONALOG_BINARY, {"--receiver", "script:" + kDemoScript.string()}, dir_.path(), keys);
  ASSERT_TRUE(run.finished) << "still running after the timeout; output so far:\n" << run.out;
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(run.err, "");

  std::vector<std::string> summary = rightTrimmed(fixtureScreen("exit-summary-0.txt"));
  while (!summary.empty() && summary.back().empty()) summary.pop_back();
  std::string expected = "\f\n\f\n";
  for (const std::string& line : summary) expected += line + "\n";
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace tonalog::test
