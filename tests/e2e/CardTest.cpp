// The receiver card and the calibration, run for real on this machine, which
// has no parallel port: the calibration measures the polling pass against a
// script receiver, and against the card it ends with the explanation. A
// break stops a calibration early.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kSourceDir = TONALOG_SOURCE_DIR;

RedirectedRun calibrate(const std::vector<std::string>& more) {
  TempDir dir;
  writeFile(dir.path() / "keys.txt", "");
  std::vector<std::string> arguments{"--calibrate", "0x379"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return runRedirected(TONALOG_BINARY, arguments, dir.path(), dir.path() / "keys.txt");
}

TEST(Calibration, MeasuresThePollingPassOfAScriptReceiver) {
  const RedirectedRun run =
      calibrate({"--receiver", "script:" + (kSourceDir / "samples" / "demo-calls.script").string()});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
  const std::regex report(
      "Calibration at status address 379 \\(hex\\), [0-9]+ passes in [0-9.]+ s:\n"
      "  polling passes per second, unpaced: [0-9]+\n"
      "  pace: 10000 passes per second, (which this machine keeps|more than this machine makes: .*)\n"
      "(  delay for about (0\\.5|1\\.0|2\\.0) s:  ([0-9]+|none \\(longer than the longest delay\\))\n){3}"
      "  longest delay that can tag a call: 16777216 passes, about [0-9.]+ s\n");
  EXPECT_TRUE(std::regex_match(run.out, report)) << run.out;
}

// Any receiver but the card is measured without an address, and unpaced the
// delays are the machine's own.
TEST(Calibration, OfAScriptReceiverNeedsNoAddress) {
  TempDir dir;
  writeFile(dir.path() / "keys.txt", "");
  const RedirectedRun run =
      runRedirected(TONALOG_BINARY,
                    {"--calibrate", "--pace", "max", "--receiver",
                     "script:" + (kSourceDir / "samples" / "demo-calls.script").string()},
                    dir.path(), dir.path() / "keys.txt");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
  const std::regex report(
      "Calibration, [0-9]+ passes in [0-9.]+ s:\n"
      "  polling passes per second, unpaced: [0-9]+\n"
      "  pace: none \\(--pace max\\): every pass as fast as the machine allows\n"
      "(  delay for about (0\\.5|1\\.0|2\\.0) s:  ([0-9]+|none \\(longer than the longest delay\\))\n){3}"
      "  longest delay that can tag a call: 16777216 passes, about [0-9.]+ s\n");
  EXPECT_TRUE(std::regex_match(run.out, report)) << run.out;
}

TEST(Calibration, WithoutAPortEndsWithTheExplanation) {
  const RedirectedRun run = calibrate({});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, ExitStatus::exitedWith(1));
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("tonalog: Device unavailable at port 379\n"), std::string::npos) << run.err;
  std::string explanation = run.err;  // broken into lines within 80 columns
  std::replace(explanation.begin(), explanation.end(), '\n', ' ');
  for (const char* advice :
       {"base address is 378", "modprobe parport_pc ppdev", "Parallel ports this system knows"}) {
    EXPECT_NE(explanation.find(advice), std::string::npos) << advice << "\n" << run.err;
  }
}

// What stops a calibration on a terminal before its time is up: the break
// key or a break signal.
struct CalibrationBreak {
  const char* name;
  const char* keys;  // typed, when not empty
  int signal;        // sent, when keys is empty
};

void PrintTo(const CalibrationBreak& c, std::ostream* out) { *out << c.name; }

class CalibrationStopped : public ::testing::TestWithParam<CalibrationBreak> {};

// A break stops the measurement like a key: the report of what was measured,
// status 0, and the terminal given back.
TEST_P(CalibrationStopped, ByABreakReportsAndGivesTheTerminalBack) {
  const CalibrationBreak& c = GetParam();
  TempDir dir;
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--calibrate", "0x379", "--receiver",
                      "script:" + (kSourceDir / "samples" / "demo-calls.script").string()};
  launch.workingDirectory = dir.path();
  PtyHarness pty(launch);
  ASSERT_TRUE(pty.waitForRawMode());
  if (*c.keys != '\0') {
    pty.sendKeys(c.keys);
  } else {
    pty.sendSignal(c.signal);
  }
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_EQ(pty.output().rfind("Calibration at status address 379 (hex), ", 0), 0U) << pty.output();
  expectTerminalGivenBack(pty);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, CalibrationStopped,
    ::testing::Values(CalibrationBreak{"AltCtrlC", "\x1b\x03", 0}, CalibrationBreak{"Sigint", "", SIGINT},
                      CalibrationBreak{"Sigterm", "", SIGTERM}, CalibrationBreak{"Sighup", "", SIGHUP}),
    [](const ::testing::TestParamInfo<CalibrationBreak>& c) { return std::string(c.param.name); });

// With no option the program reads the card; on a machine without a parallel
// port the run ends through the failure sequence when decoding starts, with
// the screens as ever but exit status 1, and once the terminal is given back
// the explanation follows on standard error (the same terminal here), its
// lines broken between words within 80 columns.
TEST(Card, WithoutAPortTheRunEndsWithTheFailureAndTheExplanation) {
  TempDir dir;
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.workingDirectory = dir.path();
  launch.terminalPrelude = kUserTerminalState;
  PtyHarness pty(launch);
  ASSERT_TRUE(passDialogue(pty));
  ASSERT_TRUE(pty.waitForScreen("the failure and the prompt", [](const VtermScreen& s) {
    return s.rowText(7).rfind("Device unavailable at port 379", 0) == 0 &&
           s.rowText(9).rfind("Hit any key to return to system", 0) == 0;
  }));
  ASSERT_TRUE(pty.pressBackspaceUntilExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(1));
  EXPECT_NE(pty.output().find("Tonalog could not read the receiver's status register at port 379"),
            std::string::npos);
  EXPECT_NE(pty.output().find("this system knows: none."), std::string::npos);
  const std::vector<std::string> rows = pty.screen().lines();
  const auto advice = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.rfind("Tonalog could not read", 0) == 0;
  });
  ASSERT_NE(advice, rows.end());
  for (auto row = advice; row + 1 != rows.end(); ++row)
    EXPECT_FALSE(row->back() != ' ' && row[1].front() != ' ') << "a word cut at the wrap:\n"
                                                              << *row << "\n"
                                                              << row[1];
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DTMF.DAT"));
  expectTerminalGivenBack(pty);
}

}  // namespace
}  // namespace tonalog::test
