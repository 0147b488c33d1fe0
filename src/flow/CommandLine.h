// The program's options. Without any, a run reads the receiver card on the
// parallel port; the other receivers stand in for it in tests and demos.
// `--calibrate ADDRESS` measures the polling pass instead of running the
// dialogue, to tell which delay stands for which time on this machine.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tonalog {

enum class ReceiverKind { Port, Script, AudioFile, AlsaDevice, Gpio };

struct RunOptions {
  ReceiverKind receiver = ReceiverKind::Port;
  std::string receiverArgument;          // what follows the receiver kind: FILE, DEVICE[,OPTION]..., CHIP,LINES
  std::optional<float> calibrateAddress;  // the status address to calibrate at
};

struct ShowHelp {};
struct ShowVersion {};

// A command line that cannot be used; the message says why.
struct UsageError {
  std::string message;
};

using CommandLineResult = std::variant<RunOptions, ShowHelp, ShowVersion, UsageError>;

// Reads the arguments (without the program name).
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of `tonalog --help`.
std::string helpText();
// The text of `tonalog --version`.
std::string versionText();
// The short usage line shown after a usage error.
std::string usageLine();

}  // namespace tonalog
