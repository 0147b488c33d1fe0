#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "console/LineParser.h"
#include "decoder/StatusPoller.h"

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
  return UsageError{"unknown receiver '" + text +
                    "' (use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...)"};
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

// The value of a whole number written in decimal or with 0x in hexadecimal, from 0 to 65535.
std::optional<long> addressValue(const std::string& text) {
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
    return std::nullopt;
  }
  return value;
}

// Reads a status address, decimal or 0x hexadecimal, that names a port.
std::optional<UsageError> parseAddress(const std::string& text, RunOptions& options) {
  const std::optional<long> value = addressValue(text);
  if (!value)
    return UsageError{"'" + text + "' is no status address (use 0-65535 or 0x0-0xFFFF, e.g. 889 or 0x379)"};
  options.calibrateAddress = static_cast<float>(*value);
  return std::nullopt;
}

// The status addresses of the port menu's choices 1, 2 and 3.
constexpr float kMenuStatusAddresses[] = {957, 889, 633};

// Reads --port: the menu's 1, 2 or 3, or a base address as the custom entry
// takes it (decimal by the number rules, &H hexadecimal, or 0x hexadecimal),
// whose status address is the base plus 1.
std::optional<UsageError> parsePort(const std::string& text, RunOptions& options) {
  std::optional<float> base;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (const std::optional<long> value = addressValue(text)) base = static_cast<float>(*value);
  } else if (const NumberLine line = parseNumberLine(text); line.outcome == LineParseOutcome::Value) {
    base = line.value;
  }
  if (!base) {
    return UsageError{"--port " + text +
                      ": use the menu's 1, 2 or 3, or a base address (888, &H378 or 0x378)"};
  }
  for (int choice = 1; choice <= 3; ++choice) {
    if (*base == static_cast<float>(choice)) {
      options.statusAddress = kMenuStatusAddresses[choice - 1];
      return std::nullopt;
    }
  }
  const float statusAddress = *base + 1;
  if (!StatusPoller::portNumber(statusAddress)) {
    return UsageError{"--port " + text +
                      ": no port has that base address (use 0 to 65534, e.g. 888 or 0x378)"};
  }
  options.statusAddress = statusAddress;
  return std::nullopt;
}

// Reads --delay by the delay entry's number rules. A delay the idle count
// never equals (not a whole number from 1 to 2^24) would tag no call in a run
// that nobody watches, so it is refused here.
std::optional<UsageError> parseDelay(const std::string& text, RunOptions& options) {
  const NumberLine line = parseNumberLine(text);
  if (line.outcome == LineParseOutcome::Overflow) return UsageError{"--delay " + text + ": Overflow"};
  if (line.outcome == LineParseOutcome::TypeMismatch)
    return UsageError{"--delay " + text + ": Type mismatch"};
  if (line.outcome != LineParseOutcome::Value) {
    return UsageError{"--delay " + text + ": not a number (write 10000, not 10,000)"};
  }
  constexpr float kLongestDelay = 16777216;  // 2^24: the idle count goes no higher
  if (!(line.value >= 1 && line.value <= kLongestDelay && std::floor(line.value) == line.value)) {
    return UsageError{"--delay " + text + ": no call would ever be tagged; use a whole number of polling " +
                      "passes from 1 to 16777216 (at the default pace 10000 passes are one second)"};
  }
  options.tagDelay = line.value;
  return std::nullopt;
}

// The options that only go with, or are needed by, --unattended.
std::optional<UsageError> checkMode(const RunOptions& options) {
  if (options.mode == RunMode::Dialogue) {
    if (options.statusAddress || options.tagDelay) {
      return UsageError{"--port and --delay go with --unattended (the dialogue asks for them)"};
    }
    return std::nullopt;
  }
  if (options.calibrate) return UsageError{"--calibrate and --unattended are separate runs"};
  if (!options.statusAddress) return UsageError{"--unattended needs --port (1, 2, 3 or a base address)"};
  if (!options.tagDelay)
    return UsageError{"--unattended needs --delay (polling passes before a call is tagged)"};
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

std::optional<UsageError> parseLog(const std::string& text, RunOptions& options) {
  if (text.empty()) return UsageError{"--log needs a file name"};
  options.logFile = text;
  return std::nullopt;
}

std::optional<UsageError> parseGap(const std::string& text, RunOptions& options) {
  constexpr double kLongestGap = 86400;  // a day
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > kLongestGap) {
    return UsageError{"--gap " + text + ": use seconds of silence between calls, more than 0, e.g. 2 or 0.5"};
  }
  options.gapSeconds = seconds;
  return std::nullopt;
}

std::optional<UsageError> parseFormat(const std::string& text, RunOptions& options) {
  const std::optional<CallFormat> format = parseCallFormat(text);
  if (!format) return UsageError{"--format " + text + ": use dat, csv or jsonl"};
  options.format = *format;
  return std::nullopt;
}

std::optional<UsageError> parseStart(const std::string& text, RunOptions& options) {
  options.start = IsoTime::parse(text);
  if (!options.start) {
    return UsageError{"--start " + text + ": use an ISO 8601 time, e.g. 2024-05-01T14:03:07 (local) or " +
                      "2024-05-01T12:03:07Z or 2024-05-01T14:03:07+02:00"};
  }
  return std::nullopt;
}

// An option that takes a value, the reader of the value, and what a missing value lacks.
struct ValuedOption {
  const char* name;
  std::optional<UsageError> (*read)(const std::string&, RunOptions&);
  const char* missing;
};

constexpr ValuedOption kValuedOptions[] = {
    {"--receiver", parseReceiver, "needs a value"},
    {"--calibrate", parseAddress, "needs a status address"},
    {"--pace", parsePace, "needs a value"},
    {"--port", parsePort, "needs a menu choice or a base address"},
    {"--delay", parseDelay, "needs a number of polling passes"},
    {"--log", parseLog, "needs a file name"},
    {"--gap", parseGap, "needs seconds of silence"},
    {"--format", parseFormat, "needs dat, csv or jsonl"},
    {"--start", parseStart, "needs an ISO 8601 time"},
};

// Whether `name` is among the options given.
bool given(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The options that go with --decode, and those that do not.
std::optional<UsageError> checkDecode(const RunOptions& options, const std::vector<std::string>& names) {
  if (options.mode != RunMode::Decode) {
    if (!options.recordings.empty()) {
      return UsageError{"unknown option '" + options.recordings.front() + "' (recordings go after --decode)"};
    }
    for (const char* name : {"--gap", "--start"}) {
      if (given(names, name)) return UsageError{std::string(name) + " goes with --decode"};
    }
    if (given(names, "--format") && options.mode != RunMode::Unattended)
      return UsageError{"--format goes with --unattended and --decode"};
    return std::nullopt;
  }
  for (const char* name : {"--receiver", "--calibrate", "--port", "--delay", "--unattended", "--pace"}) {
    if (given(names, name)) {
      return UsageError{std::string(name) + " does not go with --decode (each recording takes the audio " +
                        "receiver's options after commas: FILE,nodialtone,detector=spandsp)"};
    }
  }
  if (options.recordings.empty())
    return UsageError{"--decode needs a recording: FILE, or - for standard input"};
  return std::nullopt;
}

// The valued option `argument` names, as `--name` or `--name=VALUE`; null when none.
const ValuedOption* valuedOption(const std::string& argument) {
  for (const ValuedOption& option : kValuedOptions) {
    if (isOption(argument, option.name)) return &option;
  }
  return nullptr;
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
  RunOptions options;
  std::vector<std::string> names;  // the options given, by name
  bool optionsEnded = false;       // after "--" every argument is a recording
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument == "-" || argument.rfind('-', 0) != 0) {
      options.recordings.push_back(argument);
      continue;
    }
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    if (argument == "--version") return ShowVersion{};
    if (argument == "--list-devices") return ListDevices{};
    std::optional<UsageError> error;
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--unattended" || argument == "--decode") {
      if (options.mode != RunMode::Dialogue) return UsageError{"--unattended and --decode are separate runs"};
      options.mode = argument == "--decode" ? RunMode::Decode : RunMode::Unattended;
      names.push_back(argument);
    } else if (argument == "--calibrate") {
      // The address is optional: a next argument that is no option is it.
      options.calibrate = true;
      names.push_back(argument);
      if (i + 1 < arguments.size() && arguments[i + 1].rfind("-", 0) != 0)
        error = parseAddress(arguments[++i], options);
    } else if (const ValuedOption* option = valuedOption(argument)) {
      if (std::string_view(option->name) == "--calibrate") options.calibrate = true;
      const auto value = optionValue(arguments, i, option->name);
      error = value ? option->read(*value, options)
                    : UsageError{std::string(option->name) + " " + option->missing};
      names.push_back(option->name);
    } else {
      error = UsageError{"unknown option '" + argument + "'"};
    }
    if (error) return *error;
  }
  if (std::optional<UsageError> error = checkDecode(options, names)) return *error;
  if (options.mode != RunMode::Decode) {
    if (std::optional<UsageError> error = checkMode(options)) return *error;
  }
  return options;
}

std::string usageLine() {
  return "usage: tonalog [--receiver RECEIVER] [--log FILE] [--pace N|max]\n"
         "       tonalog --unattended --port CHOICE|ADDRESS --delay N [--receiver RECEIVER] [--log FILE]\n"
         "                            [--pace N|max]\n"
         "       tonalog --calibrate [ADDRESS] [--receiver RECEIVER] [--pace N|max]\n"
         "       tonalog --decode [--gap SECONDS] [--format dat|csv|jsonl] [--start TIME] [--log FILE]\n"
         "                        FILE[,OPTION]...|-...\n"
         "       tonalog --list-devices | --version | --help\n"
         "RECEIVER: port | script:FILE | audio:FILE|- | alsa:DEVICE | gpio:CHIP,LINES\n";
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
         "  --receiver audio:-      hear the tones arriving on standard input (--unattended only)\n"
         "  --receiver alsa:DEVICE  hear the tones of an ALSA capture device (e.g. alsa:default)\n"
         "                          Both take options after commas: ,nodialtone stops\n"
         "                          filtering dial tone out (,dialtone, the default, filters\n"
         "                          it); ,detector=spandsp chooses the other detector;\n"
         "                          ,channel=N hears channel N alone instead of all mixed.\n"
         "                          Headerless audio needs its form: ,raw,rate=HZ and\n"
         "                          optionally ,format=s16le|s8|u8|f32le and ,channels=N.\n"
         "  --receiver gpio:CHIP,q1=N,q2=N,q3=N,q4=N,std=N\n"
         "                          read a receiver module on five GPIO lines: CHIP is a\n"
         "                          name (gpiochip0), path or label, N a line's offset;\n"
         "                          ,active-low or ,active-low=LINE for inverted outputs\n"
         "  --log FILE              append the records to FILE instead of DTMF.DAT (with\n"
         "                          --decode: instead of standard output)\n"
         "  --unattended            decode at once, with no screen and no keyboard, for a\n"
         "                          service or a pipe; choosing it accepts the terms that the\n"
         "                          dialogue's pages show. Needs --port and --delay:\n"
         "  --port CHOICE|ADDRESS   the port menu's 1, 2 or 3, or the port's base address\n"
         "                          (888, &H378 or 0x378)\n"
         "  --delay N               idle polling passes before a call is tagged, a whole\n"
         "                          number from 1 to 16777216\n"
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
         "  --decode FILE...        find the calls in recordings as fast as the processor\n"
         "                          allows, with no screen: each FILE (- for standard input)\n"
         "                          takes the options of audio:FILE, and is heard as that\n"
         "                          receiver hears it; one call a line on standard output\n"
         "  --gap SECONDS           with --decode: the silence that ends a call (2)\n"
         "  --format dat|csv|jsonl  with --decode: DTMF.DAT records (the default), or start,\n"
         "                          end, keys, file and position as csv or JSON lines\n"
         "  --start TIME            with --decode: when the first recording began, in ISO\n"
         "                          8601 (2024-05-01T14:03:07, with Z or +02:00 or local);\n"
         "                          by default a file's modification time less its length\n"
         "  --list-devices          list the ALSA capture devices for alsa:DEVICE\n"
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
         "(or SIGINT) breaks it anywhere. A run with the dialogue ends with status 0; 2\n"
         "means a command line, receiver or script that cannot be used.\n"
         "\n"
         "Unattended, standard input is not read. Each call's record goes to the log and,\n"
         "as lines ending in a plain line feed, to standard output; messages go to\n"
         "standard error. SIGTERM, SIGINT or SIGHUP writes the call still open and ends\n"
         "with status 0; a receiver that fails or is lost, or a log that cannot be\n"
         "written, ends with status 1 and says what to do.\n"
         "\n"
         "--decode ends with status 0 when every recording was read to its end, 1 when one\n"
         "could not be opened, broke off or is truncated (the calls found are kept, a\n"
         "message names it) or the log could not be written; a progress line shows on\n"
         "standard error when that is a terminal.\n";
}

}  // namespace tonalog
