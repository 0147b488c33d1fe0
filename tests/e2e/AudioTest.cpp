// The audio receiver, run for real: a generated recording of two calls,
// heard in real time from the start of decoding, comes out as two records in
// DTMF.DAT. The delay is the one the calibration gives for a second on this
// build and machine, so the test holds on a slow sanitizer build as on a
// fast one; the calls are far enough apart for any such delay.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"

namespace tonalog::test {
namespace {

// Writes a recording of `calls` with `gapMs` of silence between them.
void generate(const std::filesystem::path& file, const std::vector<std::string>& calls, int gapMs) {
  std::vector<std::string> arguments{"-o", file.string(), "--gap", std::to_string(gapMs), "--snr", "30"};
  arguments.insert(arguments.end(), calls.begin(), calls.end());
  TempDir dir;
  writeFile(dir.path() / "empty", "");
  const RedirectedRun run = runRedirected(TONALOG_DTMFGEN_BINARY, arguments, dir.path(), dir.path() / "empty");
  ASSERT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
}

TEST(AudioReceiver, TwoCallsInARecordingBecomeTwoRecords) {
  TempDir dir;
  const std::filesystem::path recording = dir.path() / "calls.wav";
  generate(recording, {"555-0142", "1#"}, 8000);  // room for a pass rate that changes under load
  const std::string receiver = "audio:" + recording.string();
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--receiver", receiver};
  launch.workingDirectory = dir.path();
  PtyHarness pty(launch);
  ASSERT_TRUE(passDialogue(pty, DialogueAnswers{"2", calibratedDelay(receiver, dir.path(), "1.0")}));
  ASSERT_TRUE(pty.waitForScreen("two tagged calls", [](const VtermScreen& s) {
    return s.rowText(6).rfind("555-0142", 0) == 0 && s.rowText(7).rfind("1-#", 0) == 0 &&
           s.rowText(7).substr(49, 10).find('-') == 2;
  }, std::chrono::seconds(60)));
  pty.sendKeys("q");
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  const std::regex records(
      "5550142 {22}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n"
      "1# {27}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n");
  const std::string log = readFile(dir.path() / "DTMF.DAT");
  EXPECT_TRUE(std::regex_match(log, records)) << log;
}

}  // namespace
}  // namespace tonalog::test
