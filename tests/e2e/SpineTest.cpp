// The program's spine, run for real: the dialogue is answered, a receiver
// script is decoded and echoed below the decoder heading, a key on the
// keyboard ends the run with the exit summary, a break signal ends it with
// "*Break*" at the cursor, and the terminal is handed back as it was found.
// Also the runs that never reach the screen (command-line and script errors)
// and the run with both standard input and output redirected.
#include <signal.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kDemoScript =
    std::filesystem::path(TONALOG_SOURCE_DIR) / "samples" / "demo-calls.script";

// The colours the program draws in: light grey on black.
constexpr int kGrey = 7;
constexpr int kBlack = 0;

// A delay the idle count never equals (it counts from 1): no call is ever
// tagged, so a run's echo stays as the receiver left it until a key or a
// signal ends the run, however long the test takes to send it.
const DialogueAnswers kNeverTag{.tagDelay = "0"};

// Names the cases of a table by their `name` field.
template <typename Case>
std::string nameOfCase(const ::testing::TestParamInfo<Case>& testCase) {
  return testCase.param.name;
}

class SpineTest : public ::testing::Test {
 protected:
  std::filesystem::path writeScript(const std::string& text) {
    const std::filesystem::path script = dir_.path() / "calls.script";
    writeFile(script, text);
    return script;
  }

  std::unique_ptr<PtyHarness> startOnTerminal(const std::filesystem::path& script) {
    return std::make_unique<PtyHarness>(
        PtyLaunch{TONALOG_BINARY,
                  {"--pace", "max", "--receiver", "script:" + script.string()},
                  dir_.path(),
                  kUserTerminalState});
  }

  TempDir dir_;
};

// With a delay of 10000 passes each of the demo's three calls is tagged in the
// long silence that follows it, and its keys stay together.
TEST_F(SpineTest, EchoesAndTagsTheDemoScriptsCalls) {
  auto pty = startOnTerminal(kDemoScript);
  ASSERT_TRUE(passDialogue(*pty, DialogueAnswers{.tagDelay = "10000"}));
  ASSERT_TRUE(waitForScreenIs(
      *pty,
      decoderScreenWith({taggedCallRow("1-555-867-5309"), taggedCallRow("555-0142"), taggedCallRow("*72-C#")},
                        CursorAt{9, 1, false}),
      std::chrono::seconds(60)));
  const VtermScreen& screen = pty->screen();
  for (const auto& [row, column] : {std::pair{1, 1}, std::pair{6, 1}, std::pair{8, 59}, std::pair{25, 80}}) {
    EXPECT_EQ(screen.foreground(row, column), kGrey) << "row " << row << ", column " << column;
    EXPECT_EQ(screen.background(row, column), kBlack) << "row " << row << ", column " << column;
  }

  pty->sendKeys("x");
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenIs(exitSummary(3), pty->screen()));
  expectTerminalGivenBack(*pty);
}

// Each of these, typed while the receiver is decoded, is one key and ends the run.
struct EndingKey {
  const char* name;
  const char* bytes;
};

void PrintTo(const EndingKey& key, std::ostream* out) { *out << key.name; }

class KeyEndsTheRun : public SpineTest, public ::testing::WithParamInterface<EndingKey> {};

// The key comes while a call is open: the call is logged and counted.
TEST_P(KeyEndsTheRun, WithTheExitSummaryAndTheTerminalGivenBack) {
  auto pty = startOnTerminal(writeScript("tone 7\nidle\n"));
  ASSERT_TRUE(passDialogue(*pty, kNeverTag));
  ASSERT_TRUE(waitForScreenIs(*pty, decoderScreenWith({"7"}, CursorAt{6, 2, false})));

  pty->sendKeys(GetParam().bytes);
  ASSERT_TRUE(pty->waitForExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenIs(exitSummary(1), pty->screen()));
  expectTerminalGivenBack(*pty);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEndsTheRun,
                         ::testing::Values(EndingKey{"Letter", "x"}, EndingKey{"Enter", "\r"},
                                           EndingKey{"CursorUp", "\x1b[A"}, EndingKey{"F1", "\x1bOP"},
                                           EndingKey{"EscAlone", "\x1b"},
                                           // raw mode: no flow control, no signals from keys, and
                                           // outside a line input Ctrl+C is a key like any other
                                           EndingKey{"CtrlS", "\x13"}, EndingKey{"CtrlC", "\x03"},
                                           EndingKey{"Utf8Letter", "\xc3\xa9"}),
                         nameOfCase<EndingKey>);

struct BreakSignalCase {
  const char* name;
  int signal;
  // SIGINT comes from someone at the keyboard: the run shows "Hit any key to
  // return to system" and waits for a key. SIGTERM and SIGHUP end it at once.
  bool waitsForKey;
};

void PrintTo(const BreakSignalCase& c, std::ostream* out) { *out << c.name; }

class BreakSignal : public SpineTest, public ::testing::WithParamInterface<BreakSignalCase> {};

TEST_P(BreakSignal, EndsTheRunWithBreakAtTheCursor) {
  const BreakSignalCase& c = GetParam();
  auto pty = startOnTerminal(writeScript("tone 4\nidle\ntone 2\nidle\n"));
  ASSERT_TRUE(passDialogue(*pty, kNeverTag));
  ASSERT_TRUE(waitForScreenIs(*pty, decoderScreenWith({"42"}, CursorAt{6, 3, false})));

  pty->sendSignal(c.signal);
  // The open call is tagged and logged before the break.
  const std::string tagged = taggedCallRow("42");
  if (c.waitsForKey) {
    ASSERT_TRUE(waitForScreenIs(
        *pty,
        decoderScreenWith({tagged, "*Break*", "Hit any key to return to system"}, CursorAt{8, 32, false})));
    ASSERT_TRUE(pty->pressBackspaceUntilExit());
  } else {
    // No key is sent: the run must end without waiting for one.
    ASSERT_TRUE(pty->waitForExit());
  }
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  // The shell goes on at the start of the row below the last text.
  EXPECT_TRUE(screenIs(
      c.waitsForKey
          ? decoderScreenWith({tagged, "*Break*", "Hit any key to return to system"}, CursorAt{9, 1, true})
          : decoderScreenWith({tagged, "*Break*"}, CursorAt{8, 1, true}),
      pty->screen()));
  expectTerminalGivenBack(*pty);
  const std::string log = readFile(dir_.path() / "DTMF.DAT");
  EXPECT_EQ(log.size(), 61u);
  EXPECT_EQ(log.substr(0, 29), "42" + std::string(27, ' '));
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakSignal,
                         ::testing::Values(BreakSignalCase{"INT", SIGINT, true},
                                           BreakSignalCase{"TERM", SIGTERM, false},
                                           BreakSignalCase{"HUP", SIGHUP, false}),
                         nameOfCase<BreakSignalCase>);

// SIGINT from outside while the line editor waits at the delay entry: the
// cursor the editor showed is hidden again for "Hit any key to return to
// system", as after Ctrl+C typed there.
TEST_F(SpineTest, ABreakFromOutsideInTheLineEditorHidesItsCursor) {
  auto pty = startOnTerminal(writeScript("idle\n"));
  ASSERT_TRUE(answer(*pty, "WHAT THIS PROGRAM IS ABOUT", " "));
  ASSERT_TRUE(answer(*pty, "RIGHT TO DISTRIBUTE", " "));
  ASSERT_TRUE(answer(*pty, "Type <Y> for Yes or <N> for No", "y"));
  ASSERT_TRUE(answer(*pty, "Glad you agree!", " "));
  ASSERT_TRUE(answer(*pty, "COMMERICAL", " "));
  ASSERT_TRUE(answer(*pty, "press [4] to enter if NOT listed", "2\r"));
  ASSERT_TRUE(answer(*pty, "on the screen as shown:", " "));
  ASSERT_TRUE(answer(*pty, "Enter a time delay", "12"));
  ASSERT_TRUE(pty->waitForScreen("the typed 12 and the editor's cursor", [](const VtermScreen& s) {
    return s.cursorVisible() && screenShows(s, "? 12");
  }));
  pty->sendSignal(SIGINT);
  ASSERT_TRUE(pty->waitForScreen("the closing wait", [](const VtermScreen& s) {
    return screenShows(s, "Hit any key to return to system");
  }));
  EXPECT_FALSE(pty->screen().cursorVisible());
  ASSERT_TRUE(pty->pressBackspaceUntilExit());
  EXPECT_EQ(pty->exitStatus(), ExitStatus::exitedWith(0));
  expectTerminalGivenBack(*pty);
}

// Runs that stop before the screen: nothing may reach standard output. One
// rule for every receiver and way of running: a command line that cannot be
// used is status 2 (running it again cannot help); a receiver that cannot be
// opened or acquired at the start is status 1 (a service manager tries again,
// and a device that appears late is then found).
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
  EXPECT_EQ(run.status, ExitStatus::exitedWith(c.status)) << run.err;
  EXPECT_EQ(run.out, "");
  for (const std::string& part : c.inStderr) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
  // Only a usage error points to the help.
  EXPECT_EQ(run.err.find("Try 'tonalog --help'") != std::string::npos, c.status == 2) << run.err;
}

const std::string kUsage = "usage: tonalog";
const std::string kTryHelp = "\nTry 'tonalog --help' for more information.\n";
const std::string kUnattended[] = {"--unattended", "--port", "2", "--delay", "10000"};

// The unattended run's arguments followed by `more`.
std::vector<std::string> unattended(std::vector<std::string> more) {
  more.insert(more.begin(), std::begin(kUnattended), std::end(kUnattended));
  return more;
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrorsGiveTwo, CommandLine,
    ::testing::Values(
        CommandLineCase{"UnknownOption", {"--bogus"}, nullptr, 2, {"'--bogus'", kTryHelp}},
        CommandLineCase{"ReceiverWithoutValue", {"--receiver"}, nullptr, 2, {"--receiver", kTryHelp}},
        CommandLineCase{"UnknownReceiver", {"--receiver", "modem"}, nullptr, 2, {"modem", kTryHelp}},
        CommandLineCase{"AudioOptionUnknown",
                        unattended({"--receiver", "audio:calls.wav,detectr=spandsp"}),
                        nullptr,
                        2,
                        {"tonalog: unknown option 'detectr=spandsp' (options: "}},
        CommandLineCase{"AudioOptionBadValue",
                        {"--receiver", "audio:calls.wav,detector=fast"},
                        nullptr,
                        2,
                        {"tonalog: bad value in option 'detector=fast': use detector=goertzel or "
                         "detector=spandsp\n"}},
        CommandLineCase{"AudioRawWithoutRate",
                        unattended({"--receiver", "audio:-,raw"}),
                        nullptr,
                        2,
                        {"tonalog: option raw needs the rate of the audio, e.g. raw,rate=22050\n"}},
        CommandLineCase{"StandardInputAudioInTheDialogue",
                        {"--receiver", "audio:-"},
                        nullptr,
                        2,
                        {"use it with --unattended"}},
        CommandLineCase{"AlsaRaw",
                        {"--calibrate", "--receiver", "alsa:default,raw,rate=8000"},
                        nullptr,
                        2,
                        {"tonalog: option raw is for audio:, not alsa:"}},
        CommandLineCase{"GpioLineMissing",
                        {"--receiver", "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22"},
                        nullptr,
                        2,
                        {"tonalog: gpio: no line given for std"}},
        CommandLineCase{"GpioLineTwice",
                        unattended({"--receiver", "gpio:gpiochip0,q1=17,q2=17,q3=27,q4=22,std=23"}),
                        nullptr,
                        2,
                        {"tonalog: gpio: "}},
        CommandLineCase{"DecodedFileOption",
                        {"--decode", "calls.wav,detector=fast"},
                        nullptr,
                        2,
                        {"tonalog: calls.wav,detector=fast: bad value in option 'detector=fast'"}}),
    nameOfCase<CommandLineCase>);

INSTANTIATE_TEST_SUITE_P(
    ReceiversThatCannotBeOpenedGiveOne, CommandLine,
    ::testing::Values(
        CommandLineCase{"CardForUnattended",
                        unattended({}),
                        nullptr,
                        1,
                        {"tonalog: Device unavailable at port 379\n", "modprobe parport_pc ppdev"}},
        CommandLineCase{"CardForCalibration", {"--calibrate", "0x379"}, nullptr, 1, {"port 379"}},
        CommandLineCase{
            "MissingScript", {"--receiver", "script:absent.script"}, nullptr, 1, {"absent.script"}},
        CommandLineCase{"BadScriptLine",
                        {"--receiver", "script:calls.script"},
                        "# calls\ntone 5 x3\nbanana\nidle\n",
                        1,
                        {"calls.script:3", "banana"}},
        CommandLineCase{
            "BadToneKey", {"--receiver", "script:calls.script"}, "tone E\n", 1, {"calls.script:1", "'E'"}},
        CommandLineCase{"ScriptWithoutEntries",
                        unattended({"--receiver", "script:calls.script"}),
                        "# none\n\n",
                        1,
                        {"calls.script"}},
        CommandLineCase{"MissingAudioFile",
                        unattended({"--receiver", "audio:missing.wav"}),
                        nullptr,
                        1,
                        {"tonalog: cannot read audio file 'missing.wav': No such file or directory\n"}},
        CommandLineCase{
            "AudioFileInNoFormat", {"--receiver", "audio:calls.script"}, "idle\n", 1, {"calls.script"}},
        CommandLineCase{"MissingAlsaDevice",
                        unattended({"--receiver", "alsa:tonalog-no-such-device"}),
                        nullptr,
                        1,
                        {"tonalog: cannot open audio device 'tonalog-no-such-device'"}},
        CommandLineCase{
            "GpioChipMissing",
            unattended({"--receiver", "gpio:tonalog-no-such-chip,q1=17,q2=18,q3=27,q4=22,std=23"}),
            nullptr,
            1,
            {"tonalog: gpio: no GPIO chip 'tonalog-no-such-chip' ("}},
        CommandLineCase{
            "GpioChipMissingForCalibration",
            {"--calibrate", "0x379", "--receiver", "gpio:/dev/null,q1=17,q2=18,q3=27,q4=22,std=23"},
            nullptr,
            1,
            {"tonalog: gpio: '/dev/null' is no GPIO chip\n"}}),
    nameOfCase<CommandLineCase>);

// A command line that cannot be used gets two lines on standard error, the
// fault and where to read more, and status 2; nothing else is written.
TEST_F(SpineTest, UsageErrorsAreTwoLinesOnStandardError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "tonalog: unknown option '--bogus'"},
      {{"--pace", "0"}, "tonalog: --pace 0: use passes a second from 100 to 1000000, or max"},
      {{"--unattended", "--delay", "10000"},
       "tonalog: --unattended with the card needs --port (1, 2, 3 or a base address)"},
      {{"--decode", "-,raw", "--gap"}, "tonalog: --gap needs a value: seconds of silence"},
  };
  for (const auto& [arguments, message] : cases) {
    const RedirectedRun run = runRedirected(TONALOG_BINARY, arguments, dir_.path(), "/dev/null");
    ASSERT_TRUE(run.finished) << message;
    EXPECT_EQ(run.status, ExitStatus::exitedWith(2)) << message;
    EXPECT_EQ(run.err, message + kTryHelp);
    EXPECT_EQ(run.out, "");
  }
}

// On a machine with no sound card ALSA still names devices that hear nothing
// (null, sound servers); the list leaves them out and says there is none.
TEST_F(SpineTest, ListDevicesWithoutASoundCardListsNone) {
  if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "this machine has sound devices";
  const RedirectedRun run = runRedirected(TONALOG_BINARY, {"--list-devices"}, dir_.path(), "/dev/null");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, ExitStatus::exitedWith(1));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("tonalog: ALSA knows no capture device here", 0), 0u) << run.err;
}

TEST_F(SpineTest, HelpAndVersionGoToStandardOutput) {
  const RedirectedRun help = runRedirected(TONALOG_BINARY, {"--help"}, dir_.path(), "/dev/null");
  ASSERT_TRUE(help.finished);
  EXPECT_EQ(help.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(help.out.rfind(kUsage, 0), 0U) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(runRedirected(TONALOG_BINARY, {"-h"}, dir_.path(), "/dev/null").out, help.out);
  const RedirectedRun version = runRedirected(TONALOG_BINARY, {"-V"}, dir_.path(), "/dev/null");
  EXPECT_EQ(version.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(version.out.rfind("tonalog ", 0), 0U) << version.out;
  EXPECT_EQ(runRedirected(TONALOG_BINARY, {"--version"}, dir_.path(), "/dev/null").out, version.out);
}

// With no terminal on either side the run writes a transcript. The file
// answers the dialogue (a line feed is Enter): a key for each of the first
// two pages, "y" at the disclaimer, a key for each of the next two, port 2,
// a key for the sample screen, the delay, and "x", which is waiting when
// decoding starts and so ends it on the first pass, before any call.
TEST_F(SpineTest, RedirectedRunWritesThePlainTranscript) {
  const std::filesystem::path keys = dir_.path() / "keys";
  writeFile(keys, "  y  2\n 100000\nx");
  const RedirectedRun run =
      runRedirected(TONALOG_BINARY, {"--receiver", "script:" + kDemoScript.string()}, dir_.path(), keys);
  ASSERT_TRUE(run.finished) << "still running after the timeout; output so far:\n" << run.out;
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(maskClock(run.out), fixtureText("transcript-demo.txt"));
}

}  // namespace
}  // namespace tonalog::test
