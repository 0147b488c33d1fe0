// The program's options. Without any, a run reads the receiver card on the
// parallel port; the other receivers stand in for it in tests and demos.
// `--calibrate [ADDRESS]` measures the polling pass instead of running the
// dialogue, to tell which delay stands for which time on this machine.
// `--unattended` decodes without the dialogue, with the port and the delay
// given as options, for a service or a pipe; `--log FILE` appends the
// records to FILE instead of DTMF.DAT; `--list-devices` lists the ALSA
// capture devices.
// `--pace N|max` sets how many polling passes the decoder makes a second.
// `--decode FILE...` finds the calls in recordings as fast as it can,
// grouped by `--gap`, written in `--format` from `--start`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/IsoTime.h"
#include "calls/CallFormat.h"

namespace tonalog {

enum class ReceiverKind { Port, Script, AudioFile, AlsaDevice, Gpio };

// A run with the dialogue, one that decodes at once with no screen or keyboard, or one through recordings.
enum class RunMode { Dialogue, Unattended, Decode };

struct RunOptions {
  ReceiverKind receiver = ReceiverKind::Port;
  std::string receiverArgument;  // what follows the receiver kind: FILE, DEVICE[,OPTION]..., CHIP,LINES
  bool calibrate = false;        // measure instead of running the dialogue
  std::optional<float> calibrateAddress;  // the status address to calibrate at, when given
  std::uint32_t pace = 10'000;            // polling passes a second; 0 for as fast as possible
  RunMode mode = RunMode::Dialogue;
  std::optional<float> statusAddress;   // --port, as the status address the menu or the custom entry gives
  std::optional<float> tagDelay;        // --delay, as the delay entry reads it
  std::optional<std::string> logFile;   // --log: the record file instead of DTMF.DAT
  std::vector<std::string> recordings;  // --decode: FILE[,OPTION]... or -[,OPTION]...
  std::optional<double> gapSeconds;     // --gap: the silence that ends a call in a recording
  std::optional<CallFormat> format;    // --format
  std::optional<Moment> start;          // --start: when the first recording began
};

struct ShowHelp {};
struct ListDevices {};
struct ShowVersion {};

// A command line that cannot be used; the message says why.
struct UsageError {
  std::string message;
};

using CommandLineResult = std::variant<RunOptions, ShowHelp, ShowVersion, ListDevices, UsageError>;

// Reads the arguments (without the program name).
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of `tonalog --help`.
std::string helpText();
// The text of `tonalog --version`.
std::string versionText();
// The short usage line shown after a usage error.
std::string usageLine();

}  // namespace tonalog
