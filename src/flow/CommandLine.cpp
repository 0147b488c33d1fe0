#include "flow/CommandLine.h"

namespace tonalog {

namespace {

// Reads a receiver's description: `port` or `script:FILE`.
std::variant<RunOptions, UsageError> parseReceiver(const std::string& text) {
  RunOptions options;
  if (text == "port") return options;
  if (text.rfind("script:", 0) == 0 && text.size() > 7) {
    options.receiver = ReceiverKind::Script;
    options.receiverArgument = text.substr(7);
    return options;
  }
  return UsageError{"unknown receiver '" + text + "' (use port or script:FILE)"};
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
  RunOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    std::string value;
    if (argument == "--receiver") {
      if (i + 1 >= arguments.size()) return UsageError{"--receiver needs a value"};
      value = arguments[++i];
    } else if (argument.rfind("--receiver=", 0) == 0) {
      value = argument.substr(11);
    } else {
      return UsageError{"unknown option '" + argument + "'"};
    }
    auto receiver = parseReceiver(value);
    if (auto* error = std::get_if<UsageError>(&receiver)) return *error;
    options = std::get<RunOptions>(receiver);
  }
  return options;
}

std::string usageLine() { return "usage: tonalog [--receiver port|script:FILE] [--help]\n"; }

std::string helpText() {
  return usageLine() +
         "\n"
         "Logs the numbers dialled on a telephone line, as heard by a DTMF receiver,\n"
         "on an 80x25 screen and in DTMF.DAT in the current directory.\n"
         "\n"
         "options:\n"
         "  --receiver port         read the receiver card on the parallel port (the default)\n"
         "  --receiver script:FILE  play the status bytes of a script file instead of a card\n"
         "  --help                  show this text\n"
         "\n"
         "A script has one entry a line: a byte (0-255 or 0x00-0xFF), 'tone K' with K one of\n"
         "0-9 A-D * #, or 'idle', each optionally followed by xN to repeat it N times;\n"
         "'#' starts a comment. Each read of the status register takes the next value,\n"
         "and the last value repeats for ever.\n"
         "\n"
         "While decoding, any key ends the run and shows how many calls were logged.\n";
}

}  // namespace tonalog
