#include "flow/CommandLine.h"

#include <charconv>

#ifndef TONALOG_VERSION
#define TONALOG_VERSION "unknown"
#endif

namespace tonalog {

namespace {

struct ReceiverPrefix {
  const char* prefix;
  ReceiverKind kind;
};

// The receivers that take an argument after their name and a colon.
constexpr ReceiverPrefix kReceiverPrefixes[] = {
    {"script:", ReceiverKind::Script},
    {"audio:", ReceiverKind::AudioFile},
    {"alsa:", ReceiverKind::AlsaDevice},
    {"gpio:", ReceiverKind::Gpio},
};

// Reads a receiver's description: `port`, `script:FILE`, `audio:FILE[,...]`, `alsa:DEVICE[,...]` or
// `gpio:CHIP,...`.
std::optional<UsageError> parseReceiver(const std::string& text, RunOptions& options) {
  if (text == "port") {
    options.receiver = ReceiverKind::Port;
    options.receiverArgument.clear();
    return std::nullopt;
  }
  for (const ReceiverPrefix& r : kReceiverPrefixes) {
    const std::string prefix = r.prefix;
    if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size()) {
      options.receiver = r.kind;
      options.receiverArgument = text.substr(prefix.size());
      return std::nullopt;
    }
  }
  return UsageError{"unknown receiver '" + text + "' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"};
}

// Reads a status address, decimal or 0x hexadecimal, that names a port.
std::optional<UsageError> parseAddress(const std::string& text, RunOptions& options) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value < 0 ||
      value > 65535) {
    return UsageError{"'" + text + "' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"};
  }
  options.calibrateAddress = static_cast<float>(value);
  return std::nullopt;
}

// The value of an option given as `--name VALUE` or `--name=VALUE`; advances `i` past it.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                       const std::string& name) {
  const std::string& argument = arguments[i];
  if (argument == name) {
    if (i + 1 >= arguments.size()) return std::nullopt;
    return arguments[++i];
  }
  return argument.substr(name.size() + 1);
}

bool isOption(const std::string& argument, const std::string& name) {
  return argument == name || argument.rfind(name + "=", 0) == 0;
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
  RunOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    if (argument == "--version") return ShowVersion{};
    std::optional<UsageError> error;
    if (isOption(argument, "--receiver")) {
      const auto value = optionValue(arguments, i, "--receiver");
      error = value ? parseReceiver(*value, options) : UsageError{"--receiver needs a value"};
    } else if (isOption(argument, "--calibrate")) {
      const auto value = optionValue(arguments, i, "--calibrate");
      error = value ? parseAddress(*value, options) : UsageError{"--calibrate needs a status address"};
    } else {
      error = UsageError{"unknown option '" + argument + "'"};
    }
    if (error) return *error;
  }
  return options;
}

std::string usageLine() {
  return "usage: tonalog [--receiver port|script:FILE|audio:FILE|alsa:DEVICE|gpio:CHIP,LINES]\n"
         "               [--calibrate ADDRESS] [--version] [--help]\n";
}

std::string versionText() { return std::string("tonalog ") + TONALOG_VERSION + "\n"; }

std::string helpText() {
  return usageLine() +
         "\n"
         "Logs the numbers dialled on a telephone line, as heard by a DTMF receiver,\n"
         "on an 80x25 screen and in DTMF.DAT in the current directory.\n"
         "\n"
         "options:\n"
         "  --receiver port         read the receiver card on the parallel port (the default)\n"
         "  --receiver script:FILE  play the status bytes of a script file instead of a card\n"
         "  --receiver audio:FILE   hear the tones of a recording (WAV, FLAC, ...), played in\n"
         "                          real time from the start of decoding\n"
         "  --receiver alsa:DEVICE  hear the tones of an ALSA capture device (e.g. alsa:default)\n"
         "                          Both take options after commas: ,dialtone filters dial\n"
         "                          tone; ,detector=spandsp chooses the other detector.\n"
         "  --receiver gpio:CHIP,q1=N,q2=N,q3=N,q4=N,std=N\n"
         "                          read a receiver module on five GPIO lines: CHIP is a\n"
         "                          name (gpiochip0), path or label, N a line's offset;\n"
         "                          ,active-low or ,active-low=LINE for inverted outputs\n"
         "  --calibrate ADDRESS     measure the polling pass at a status address (889 or\n"
         "                          0x379 for the port at 0x378) for about two seconds, and\n"
         "                          print which delay stands for which time on this machine\n"
         "  --version               show the program's version\n"
         "  --help                  show this text\n"
         "\n"
         "A script has one entry a line: a byte (0-255 or 0x00-0xFF), 'tone K' with K one of\n"
         "0-9 A-D * #, or 'idle', each optionally followed by xN to repeat it N times;\n"
         "'#' starts a comment. Each read of the status register takes the next value,\n"
         "and the last value repeats for ever.\n"
         "\n"
         "Keys: any key ends decoding. In a line input, Ctrl+C breaks the run; Alt+Ctrl+C\n"
         "(or SIGINT) breaks it anywhere. The exit status is 0, or 2 for a command line,\n"
         "script or receiver that cannot be used.\n";
}

}  // namespace tonalog
