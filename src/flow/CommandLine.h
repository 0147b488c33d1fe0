// The program's options. Without any, a run reads the receiver card on the
// parallel port; the other receivers stand in for it in tests and demos.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tonalog {

enum class ReceiverKind { Port, Script };

struct RunOptions {
  ReceiverKind receiver = ReceiverKind::Port;
  std::string receiverArgument;  // the script file of `script:FILE`
};

struct ShowHelp {};

// A command line that cannot be used; the message says why.
struct UsageError {
  std::string message;
};

using CommandLineResult = std::variant<RunOptions, ShowHelp, UsageError>;

// Reads the arguments (without the program name).
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// The text of `tonalog --help`.
std::string helpText();
// The short usage line shown after a usage error.
std::string usageLine();

}  // namespace tonalog
