// The options: receivers, calibration and its address, the pace, help, version, and usage errors.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "app/Calibration.h"

namespace tonalog {
namespace {

TEST(CommandLine, OptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string> arguments;
    // "run port", "run script FILE", "calibrate [N]", "help", "version", or "error: ...";
    // " pace N" follows where the pace is not the default.
    std::string outcome;
  };
  const Case cases[] = {
      {{}, "run port"},
      {{"--receiver", "script:a.script"}, "run script a.script"},
      {{"--receiver=script:b"}, "run script b"},
      {{"--receiver", "script:a", "--receiver", "port"}, "run port"},
      {{"--calibrate", "889"}, "calibrate 889"},
      {{"--calibrate=0x379", "--receiver", "script:s"}, "calibrate 889"},
      {{"--help"}, "help"},
      {{"--receiver", "port", "--version"}, "version"},
      {{"--receiver"}, "error: --receiver needs a value"},
      {{"--receiver", "script:"},
       "error: unknown receiver 'script:' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"},
      {{"--receiver", "audio:calls.wav,dialtone"}, "run audio calls.wav,dialtone"},
      {{"--receiver=alsa:hw:1,0"}, "run alsa hw:1,0"},
      {{"--receiver", "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
       "run gpio gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
      {{"--receiver", "gpio:"},
       "error: unknown receiver 'gpio:' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"},
      {{"--calibrate", "65536"},
       "error: '65536' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"},
      {{"--calibrate", "12abc"},
       "error: '12abc' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"},
      {{"--calibrate"}, "calibrate"},
      {{"--calibrate", "--receiver", "script:s"}, "calibrate"},
      {{"--receiver=script:s", "--calibrate", "0x379", "--pace", "max"}, "calibrate 889 pace 0"},
      {{"--pace", "max"}, "run port pace 0"},
      {{"--pace=100", "--receiver", "script:a"}, "run script a pace 100"},
      {{"--pace", "1000000"}, "run port pace 1000000"},
      {{"--pace", "99"}, "error: '99' is no pace (use 100-1000000 passes a second, or max)"},
      {{"--pace", "1000001"}, "error: '1000001' is no pace (use 100-1000000 passes a second, or max)"},
      {{"--pace", "10k"}, "error: '10k' is no pace (use 100-1000000 passes a second, or max)"},
      {{"--pace", "-5"}, "error: '-5' is no pace (use 100-1000000 passes a second, or max)"},
      {{"--pace"}, "error: --pace needs a value"},
      {{"-x"}, "error: unknown option '-x'"},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = parseCommandLine(c.arguments);
    std::string outcome;
    if (std::holds_alternative<ShowHelp>(result)) outcome = "help";
    if (std::holds_alternative<ShowVersion>(result)) outcome = "version";
    if (const auto* e = std::get_if<UsageError>(&result)) outcome = "error: " + e->message;
    if (const auto* o = std::get_if<RunOptions>(&result)) {
      if (o->calibrate) {
        outcome = "calibrate";
        if (o->calibrateAddress) outcome += " " + std::to_string(static_cast<int>(*o->calibrateAddress));
      } else {
        static const char* const kNames[] = {"port", "script", "audio", "alsa", "gpio"};
        outcome = std::string("run ") + kNames[static_cast<int>(o->receiver)];
        if (o->receiver != ReceiverKind::Port) outcome += " " + o->receiverArgument;
      }
      if (o->pace != 10'000) outcome += " pace " + std::to_string(o->pace);
    }
    EXPECT_EQ(outcome, c.outcome) << ::testing::PrintToString(c.arguments);
  }
}

// --port takes the menu's choices or a base address as the custom entry reads
// it, --delay the delay entry's numbers; both belong to --unattended.
TEST(CommandLine, UnattendedRunsAndTheirErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outcome;  // "ADDRESS DELAY [LOG]", "dialogue [LOG]", "list", or "error: ..."
  };
  const Case cases[] = {
      {{"--unattended", "--port", "1", "--delay", "20000"}, "957 20000"},
      {{"--unattended", "--port=2", "--delay=1e4"}, "889 10000"},
      {{"--unattended", "--port", "3", "--delay", "1 000", "--log", "calls.log"}, "633 1000 calls.log"},
      {{"--unattended", "--port", "888", "--delay", "5"}, "889 5"},
      {{"--unattended", "--port", "&H378", "--delay", "5"}, "889 5"},
      {{"--unattended", "--port", "0x3bc", "--delay", "5"}, "957 5"},
      {{"--unattended", "--port", "888.5", "--delay", "16777216"}, "889.5 16777216"},
      {{"--log", "calls.log"}, "dialogue calls.log"},
      {{"--list-devices"}, "list"},
      {{"--unattended", "--port", "2"},
       "error: --unattended needs --delay (polling passes before a call is tagged)"},
      {{"--unattended", "--delay", "5"}, "error: --unattended needs --port (1, 2, 3 or a base address)"},
      {{"--port", "2", "--delay", "5"},
       "error: --port and --delay go with --unattended (the dialogue asks for them)"},
      {{"--unattended", "--port", "2", "--delay", "5", "--calibrate", "889"},
       "error: --calibrate and --unattended are separate runs"},
      {{"--unattended", "--port", "lpt1", "--delay", "5"},
       "error: --port lpt1: use the menu's 1, 2 or 3, or a base address (888, &H378 or 0x378)"},
      {{"--unattended", "--port", "65535", "--delay", "5"},
       "error: --port 65535: no port has that base address (use 0 to 65534, e.g. 888 or 0x378)"},
      {{"--unattended", "--port", "2", "--delay", "10,000"},
       "error: --delay 10,000: not a number (write 10000, not 10,000)"},
      {{"--unattended", "--port", "2", "--delay", "1e39"}, "error: --delay 1e39: Overflow"},
      {{"--unattended", "--port", "2", "--delay", "5.5%"}, "error: --delay 5.5%: Type mismatch"},
      {{"--unattended", "--port", "2", "--delay", "2.5"},
       "error: --delay 2.5: no call would ever be tagged; use a whole number of polling passes from 1 to "
       "16777216 "
       "(at the default pace 10000 passes are one second)"},
      {{"--unattended", "--port", "2", "--delay", "16777217"}, "889 16777216"},  // the float nearest
      {{"--unattended", "--port", "2", "--delay", "16777218"},
       "error: --delay 16777218: no call would ever be tagged; use a whole number of polling passes from 1 "
       "to "
       "16777216 (at the default pace 10000 passes are one second)"},
      {{"--unattended", "--port", "2", "--delay", "5", "--log"}, "error: --log needs a file name"},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = parseCommandLine(c.arguments);
    std::string outcome;
    if (std::holds_alternative<ListDevices>(result)) outcome = "list";
    if (const auto* e = std::get_if<UsageError>(&result)) outcome = "error: " + e->message;
    if (const auto* o = std::get_if<RunOptions>(&result)) {
      if (o->mode == RunMode::Dialogue) {
        outcome = "dialogue";
      } else {
        std::ostringstream numbers;
        numbers << std::setprecision(10) << *o->statusAddress << " " << *o->tagDelay;
        outcome = numbers.str();
      }
      if (o->logFile) outcome += " " + *o->logFile;
    }
    EXPECT_EQ(outcome, c.outcome) << ::testing::PrintToString(c.arguments);
  }
}

// --decode takes recordings wherever they stand, and the options of a batch
// run; the options of a run that reads a receiver do not go with it.
TEST(CommandLine, DecodeRunsAndTheirErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outcome;  // "RECORDING... gap G FORMAT [start SECONDS] [log FILE]", or "error: ..."
  };
  const Case cases[] = {
      {{"--decode", "a.wav"}, "a.wav gap 2 dat"},
      {{"a.wav", "--decode", "-", "b.flac,nodialtone"}, "a.wav - b.flac,nodialtone gap 2 dat"},
      {{"--decode", "a.wav", "--gap", "0.5", "--format", "csv", "--log", "calls.csv"},
       "a.wav gap 0.5 csv log calls.csv"},
      {{"--decode", "--format=jsonl", "--start", "2024-05-01T12:00:00Z", "a.wav"},
       "a.wav gap 2 jsonl start 1714564800"},
      {{"--decode", "--start=2024-05-01T14:00:00.5+02:00", "a.wav"}, "a.wav gap 2 dat start 1714564800.5"},
      {{"--decode", "--", "--a.wav", "-x"}, "--a.wav -x gap 2 dat"},
      {{"--decode"}, "error: --decode needs a recording: FILE, or - for standard input"},
      {{"a.wav"}, "error: unknown option 'a.wav' (recordings go after --decode)"},
      {{"--gap", "2"}, "error: --gap goes with --decode"},
      {{"--format", "csv", "--receiver", "port"}, "error: --format goes with --unattended and --decode"},
      {{"--decode", "a.wav", "--receiver", "audio:b.wav"},
       "error: --receiver does not go with --decode (each recording takes the audio receiver's options after "
       "commas: FILE,nodialtone,detector=spandsp)"},
      {{"--decode", "a.wav", "--unattended"}, "error: --unattended and --decode are separate runs"},
      {{"--decode", "a.wav", "--gap", "0"},
       "error: --gap 0: use seconds of silence between calls, more than 0, e.g. 2 or 0.5"},
      {{"--decode", "a.wav", "--gap", "2s"},
       "error: --gap 2s: use seconds of silence between calls, more than 0, e.g. 2 or 0.5"},
      {{"--decode", "a.wav", "--format", "xml"}, "error: --format xml: use dat, csv or jsonl"},
      {{"--decode", "a.wav", "--start", "2024-05-01"},
       "error: --start 2024-05-01: use an ISO 8601 time, e.g. 2024-05-01T14:03:07 (local) or "
       "2024-05-01T12:03:07Z "
       "or 2024-05-01T14:03:07+02:00"},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = parseCommandLine(c.arguments);
    std::string outcome;
    if (const auto* e = std::get_if<UsageError>(&result)) outcome = "error: " + e->message;
    if (const auto* o = std::get_if<RunOptions>(&result)) {
      if (o->mode != RunMode::Decode) outcome = "not a decode run";
      std::ostringstream text;
      for (const std::string& recording : o->recordings) text << recording << " ";
      static const char* const kFormats[] = {"dat", "csv", "jsonl"};
      text << "gap " << o->gapSeconds.value_or(2) << " "
           << kFormats[static_cast<int>(o->format.value_or(CallFormat::Dat))];
      if (o->start)
        text << " start " << std::setprecision(15)
             << static_cast<double>(o->start->time_since_epoch().count()) / 1e6;
      if (o->logFile) text << " log " << *o->logFile;
      outcome += text.str();
    }
    EXPECT_EQ(outcome, c.outcome) << ::testing::PrintToString(c.arguments);
  }
}

// Unpaced, the delays follow the machine's rate; paced, the pace's, as long as
// the machine keeps it, and the machine's (said so) where it cannot.
TEST(Calibration, ReportGivesDelaysForTimesAndTheLongestDelay) {
  EXPECT_EQ(Calibration::report(889, {4'000'000, 2.0, false}, 0),
            "Calibration at status address 379 (hex), 4000000 passes in 2.00 s:\n"
            "  polling passes per second, unpaced: 2000000\n"
            "  pace: none (--pace max): every pass as fast as the machine allows\n"
            "  delay for about 0.5 s:  1000000\n"
            "  delay for about 1.0 s:  2000000\n"
            "  delay for about 2.0 s:  4000000\n"
            "  longest delay that can tag a call: 16777216 passes, about 8.4 s\n");
  EXPECT_EQ(Calibration::report(std::nullopt, {4'000'000, 2.0, false}, 10'000),
            "Calibration, 4000000 passes in 2.00 s:\n"
            "  polling passes per second, unpaced: 2000000\n"
            "  pace: 10000 passes per second, which this machine keeps\n"
            "  delay for about 0.5 s:  5000\n"
            "  delay for about 1.0 s:  10000\n"
            "  delay for about 2.0 s:  20000\n"
            "  longest delay that can tag a call: 16777216 passes, about 1677.7 s\n");
  const std::string slow = Calibration::report(889, {600'000, 2.0, false}, 1'000'000);
  EXPECT_NE(slow.find("pace: 1000000 passes per second, more than this machine makes: a run falls behind, "
                      "makes about 300000, and says so at its end\n"),
            std::string::npos)
      << slow;
  EXPECT_NE(slow.find("delay for about 1.0 s:  300000"), std::string::npos) << slow;
  const std::string fast = Calibration::report(889, {100'000'000, 2.0, true}, 0);
  EXPECT_NE(fast.find("stopped early by a key"), std::string::npos);
  EXPECT_NE(fast.find("delay for about 1.0 s:  none (longer than the longest delay)"), std::string::npos);
  EXPECT_EQ(
      Calibration::report(889, {1'000, 0.5, false, true}, 0)
          .rfind(
              "Calibration at status address 379 (hex), 1000 passes in 0.50 s, stopped early by a break:\n",
              0),
      0U);
  EXPECT_NE(Calibration::report(889, {0, 0.0, true}, 10'000).find("nothing was measured"), std::string::npos);
}

}  // namespace
}  // namespace tonalog
