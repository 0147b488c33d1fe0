// The audio receiver, run for real: a generated recording of two calls,
// heard in real time from the start of decoding, comes out as two records in
// DTMF.DAT. The delay is the one the calibration gives for a second on this
// build and machine, so the test holds on a slow sanitizer build as on a
// fast one; the calls are far enough apart for any such delay. At the
// default pace the delay is time: 10000 keeps keys half a second apart in
// one call and tags between keys a second and a half apart, and the demo
// recording, answered as the README's first run answers it, logs its three
// calls.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"

namespace tonalog::test {
namespace {

// Writes a recording made with dtmfgen's `options` (calls among them), with noise at 30 dB.
void generateWith(const std::filesystem::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> arguments{"-o", file.string(), "--snr", "30"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  TempDir dir;
  writeFile(dir.path() / "empty", "");
  const RedirectedRun run =
      runRedirected(TONALOG_DTMFGEN_BINARY, arguments, dir.path(), dir.path() / "empty");
  ASSERT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
}

// Writes a recording of `calls` with `gapMs` of silence between them.
void generate(const std::filesystem::path& file, const std::vector<std::string>& calls, int gapMs) {
  std::vector<std::string> options{"--gap", std::to_string(gapMs)};
  options.insert(options.end(), calls.begin(), calls.end());
  generateWith(file, options);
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
  ASSERT_TRUE(pty.waitForScreen(
      "two tagged calls",
      [](const VtermScreen& s) {
        return s.rowText(6).rfind("555-0142", 0) == 0 && s.rowText(7).rfind("1-#", 0) == 0 &&
               s.rowText(7).substr(49, 10).find('-') == 2;
      },
      std::chrono::seconds(60)));
  pty.sendKeys("q");
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  const std::regex records(
      "5550142 {22}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n"
      "1# {27}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n");
  const std::string log = readFile(dir.path() / "DTMF.DAT");
  EXPECT_TRUE(std::regex_match(log, records)) << log;
}

struct PauseCase {
  const char* name;
  int pauseMs;                     // silence after each tone
  std::vector<std::string> calls;  // as DTMF.DAT stores them (and the screen shows them)
};

class PauseInTime : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseInTime, DelayTenThousandIsASecondAtTheDefaultPace) {
  const PauseCase& c = GetParam();
  TempDir dir;
  const std::filesystem::path recording = dir.path() / "keys.wav";
  ASSERT_NO_FATAL_FAILURE(generateWith(recording, {"--off", std::to_string(c.pauseMs), "56"}));
  PtyHarness pty(PtyLaunch{
      TONALOG_BINARY, {"--receiver", "audio:" + recording.string()}, dir.path(), kUserTerminalState});
  ASSERT_TRUE(passDialogue(pty, DialogueAnswers{.tagDelay = "10000"}));
  ASSERT_TRUE(waitForTaggedCalls(pty, c.calls));
  stopAndExpectLogged(pty, dir.path(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Audio, PauseInTime,
                         ::testing::Values(PauseCase{"HalfASecondApartStayOneCall", 500, {"56"}},
                                           PauseCase{"ASecondAndAHalfApartMakeTwo", 1'500, {"5", "6"}}),
                         [](const ::testing::TestParamInfo<PauseCase>& c) {
                           return std::string(c.param.name);
                         });

// The README's first run: the demo recording, a key for each of the first two
// pages, "y", a key for each of the next two, port 2 and Enter, a key for the
// sample screen, 10000 and Enter; once its three calls are on the screen, any
// key ends the run.
TEST(AudioDemo, TheReadmesFirstRunLogsItsThreeCalls) {
  TempDir dir;
  PtyHarness pty(
      PtyLaunch{TONALOG_BINARY,
                {"--receiver", "audio:" + std::string(TONALOG_SOURCE_DIR) + "/samples/demo-calls.wav"},
                dir.path(),
                kUserTerminalState});
  const std::pair<std::string, std::string> firstRun[] = {
      {"WHAT THIS PROGRAM IS ABOUT", " "},
      {"RIGHT TO DISTRIBUTE", " "},
      {"Type <Y> for Yes or <N> for No", "y"},
      {"Glad you agree!", " "},
      {"COMMERICAL", " "},
      {"press [4] to enter if NOT listed", "2\r"},
      {"on the screen as shown:", " "},
      {"Enter a time delay", "10000\r"},
  };
  for (const auto& [shown, keys] : firstRun) ASSERT_TRUE(answer(pty, shown, keys));
  ASSERT_TRUE(waitForScreenIs(
      pty,
      decoderScreenWith({taggedCallRow("1-555-867-5309"), taggedCallRow("555-0142"), taggedCallRow("*72-C#")},
                        CursorAt{9, 1, false}),
      std::chrono::seconds(60)));
  stopAndExpectLogged(pty, dir.path(), {"15558675309", "5550142", "*72c#"});
}

}  // namespace
}  // namespace tonalog::test
