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
};

// Reads a receiver's description: `port`, `script:FILE`, `audio:FILE[,...]` or `alsa:DEVICE[,...]`.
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
  return UsageError{"unknown receiver '" + text + "' (use port, script:FILE, audio:FILE or alsa:DEVICE)"};
}

// Reads a pace: passes a second from 100 to 1,000,000, or `max` for no pace.
std::optional<UsageError> parsePace(const std::string& text, RunOptions& options) {
  if (text == "max") {
    options.pace = 0;
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 100 ||
      value > 1'000'000) {
    return UsageError{"'" + text + "' is no pace (use 100-1000000 passes a second, or max)"};
  }
  options.pace = value;
  return std::nullopt;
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
    } else if (argument == "--calibrate") {
      // The address is optional: a next argument that is no option is it.
      options.calibrate = true;
      if (i + 1 < arguments.size() && arguments[i + 1].rfind("-", 0) != 0) error = parseAddress(arguments[++i], options);
    } else if (isOption(argument, "--calibrate")) {
      options.calibrate = true;
      error = parseAddress(*optionValue(arguments, i, "--calibrate"), options);
    } else if (isOption(argument, "--pace")) {
      const auto value = optionValue(arguments, i, "--pace");
      error = value ? parsePace(*value, options) : UsageError{"--pace needs a value"};
    } else {
      error = UsageError{"unknown option '" + argument + "'"};
    }
    if (error) return *error;
  }
  return options;
}

std::string usageLine() {
  return "usage: tonalog [--receiver port|script:FILE|audio:FILE|alsa:DEVICE] [--pace N|max]\n"
         "               [--calibrate [ADDRESS]] [--version] [--help]\n";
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
         "  --pace N                make N polling passes a second (100-1000000; 10000 by\n"
         "                          default), so that the delay, a count of passes, is a\n"
         "                          time: at 10000 a delay of 10000 is one second\n"
         "  --pace max              poll as fast as the machine allows: the delay's time then\n"
         "                          depends on the machine, and decoding keeps a processor\n"
         "                          core busy (for runs that count passes, such as tests)\n"
         "  --calibrate [ADDRESS]   measure the polling pass of the chosen receiver for about\n"
         "                          two seconds and print what the pace means for the delay;\n"
         "                          the card is read at ADDRESS (889 or 0x379, the default,\n"
         "                          for the port at 0x378)\n"
         "  --version               show the program's version\n"
         "  --help                  show this text\n"
         "\n"
         "A script has one entry a line: a byte (0-255 or 0x00-0xFF), 'tone K' with K one of\n"
         "0-9 A-D * #, or 'idle', each optionally followed by xN to repeat it N times;\n"
         "'#' starts a comment. Each read of the status register takes the next value,\n"
         "and the last value repeats for ever.\n"
         "\n"
         "The delay typed before decoding counts idle polling passes after a call's last\n"
         "key: at the default pace 10000 passes are one second, 5000 half a second.\n"
         "\n"
         "Keys: any key ends decoding. In a line input, Ctrl+C breaks the run; Alt+Ctrl+C\n"
         "(or SIGINT) breaks it anywhere. The exit status is 0, or 2 for a command line or\n"
         "script that cannot be used.\n";
}

}  // namespace tonalog
