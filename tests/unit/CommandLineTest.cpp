// The options: receivers, calibration address, help, version, and usage errors.
#include "flow/CommandLine.h"

#include <gtest/gtest.h>

#include "flow/Calibration.h"

namespace tonalog {
namespace {

TEST(CommandLine, OptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outcome;  // "run port", "run script FILE", "calibrate N", "help", "version", or "error: ..."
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
      {{"--receiver", "script:"}, "error: unknown receiver 'script:' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"},
      {{"--receiver", "audio:calls.wav,dialtone"}, "run audio calls.wav,dialtone"},
      {{"--receiver=alsa:hw:1,0"}, "run alsa hw:1,0"},
      {{"--receiver", "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"}, "run gpio gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
      {{"--receiver", "gpio:"}, "error: unknown receiver 'gpio:' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"},
      {{"--calibrate", "65536"}, "error: '65536' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"},
      {{"--calibrate", "12abc"}, "error: '12abc' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"},
      {{"--calibrate"}, "error: --calibrate needs a status address"},
      {{"-x"}, "error: unknown option '-x'"},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = parseCommandLine(c.arguments);
    std::string outcome;
    if (std::holds_alternative<ShowHelp>(result)) outcome = "help";
    if (std::holds_alternative<ShowVersion>(result)) outcome = "version";
    if (const auto* e = std::get_if<UsageError>(&result)) outcome = "error: " + e->message;
    if (const auto* o = std::get_if<RunOptions>(&result)) {
      if (o->calibrateAddress) {
        outcome = "calibrate " + std::to_string(static_cast<int>(*o->calibrateAddress));
      } else {
        static const char* const kNames[] = {"port", "script", "audio", "alsa", "gpio"};
        outcome = std::string("run ") + kNames[static_cast<int>(o->receiver)];
        if (o->receiver != ReceiverKind::Port) outcome += " " + o->receiverArgument;
      }
    }
    EXPECT_EQ(outcome, c.outcome) << ::testing::PrintToString(c.arguments);
  }
}

TEST(Calibration, ReportGivesDelaysForTimesAndTheLongestDelay) {
  EXPECT_EQ(Calibration::report(889, {4'000'000, 2.0, false}),
            "Calibration at status address 379 (hex), 4000000 passes in 2.00 s:\n"
            "  polling passes per second: 2000000\n"
            "  delay for about 0.5 s:  1000000\n"
            "  delay for about 1.0 s:  2000000\n"
            "  delay for about 2.0 s:  4000000\n"
            "  longest delay that can tag a call: 16777216 passes, about 8.4 s\n");
  const std::string fast = Calibration::report(889, {100'000'000, 2.0, true});
  EXPECT_NE(fast.find("stopped early by a key"), std::string::npos);
  EXPECT_NE(fast.find("delay for about 1.0 s:  none (longer than the longest delay)"), std::string::npos);
  EXPECT_NE(Calibration::report(889, {0, 0.0, true}).find("nothing was measured"), std::string::npos);
  EXPECT_EQ(
      Calibration::report(889, {1'000, 0.5, false, true})
          .rfind(
              "Calibration at status address 379 (hex), 1000 passes in 0.50 s, stopped early by a break:\n",
              0),
      0U);
}

}  // namespace
}  // namespace tonalog
