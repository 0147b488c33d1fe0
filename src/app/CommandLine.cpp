// CLI11 splits the command line into options and their values; the rest is
// ours: which options go with which way of running, the values' own rules,
// and a one-line message for each command line that cannot be used.
#include "app/CommandLine.h"

#include "app/LineLabels.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <type_traits>

#include "batch/BatchDecode.h"
#include "batch/RecordingList.h"
#include "base/FloatCount.h"
#include "console/LineParser.h"
#include "decoder/AudioOpen.h"
#include "decoder/GpioWiring.h"
#include "flow/PortSelector.h"
#include "publish/MqttTopics.h"

#ifndef TONALOG_VERSION
#define TONALOG_VERSION "unknown"
#endif

namespace tonalog {

namespace {

// A command line that cannot be used, thrown where the fault is found and
// returned as a UsageError.
class UsageFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& message) { throw UsageFault(message); }

// The numbers of the options.

// Where an option's number must lie, and what it is, for the message.
template <typename T>
struct NumberRange {
  T min;
  T max;
  const char* what;       // "passes a second"
  const char* more = "";  // the option's other forms, or an example
};

// A number as a message shows it: 16777216, 0.001.
template <typename T>
std::string numberText(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", static_cast<double>(value));
    return text;
  } else {
    return std::to_string(value);
  }
}

// The number an option's text gives: `read` reads the whole text (nothing
// when any of it is no part of the number), and the number must lie in
// `range`. Otherwise the command line is refused, naming the option, the text
// and the range.
template <typename T, typename Read>
T rangedNumber(std::string_view option, const std::string& text, Read read, const NumberRange<T>& range) {
  const std::optional<T> value = read(text);
  if (!value || !(*value >= range.min && *value <= range.max)) {  // NaN fails too
    refuse(std::string(option) + " " + text + ": use " + range.what + " from " + numberText(range.min) +
           " to " + numberText(range.max) + range.more);
  }
  return *value;
}

// The whole text as a number: digits in `base` for whole types, a decimal
// fraction for floating ones.
template <typename T>
std::optional<T> wholeText(std::string_view text, int base) {
  T value{};
  const char* end = text.data() + text.size();
  std::from_chars_result result{};
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(text.data(), end, value);
  } else {
    result = std::from_chars(text.data(), end, value, base);
  }
  if (text.empty() || result.ec != std::errc{} || result.ptr != end) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> decimal(std::string_view text) {
  return wholeText<T>(text, 10);
}

// The digits of a number written with 0x; nothing when it is not so written.
std::optional<std::string_view> hexDigits(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
  return std::nullopt;
}

// A whole number in decimal, or in hexadecimal after 0x.
std::optional<long> decimalOrHex(std::string_view text) {
  if (const auto digits = hexDigits(text)) return wholeText<long>(*digits, 16);
  return decimal<long>(text);
}

// A number as the dialogue's number entries read it (888, &H378, 1e4, 1 000).
std::optional<float> typedNumber(std::string_view text) {
  const NumberLine line = parseNumberLine(text);
  if (line.outcome != LineParseOutcome::Value) return std::nullopt;
  return line.value;
}

// A typed number that is a whole number: the only delays the idle count can equal.
std::optional<float> wholeTypedNumber(std::string_view text) {
  const std::optional<float> value = typedNumber(text);
  if (!value || std::floor(*value) != *value) return std::nullopt;
  return value;
}

// A port's base address: 0x hexadecimal, or as the custom entry reads it
// (888, &H378). The entry reads &H8000 to &HFFFF as 16-bit two's complement,
// -32768 to -1, which names the same port as the address written; here they
// stand for that address.
std::optional<float> baseAddress(std::string_view text) {
  if (hexDigits(text)) {
    const std::optional<long> value = decimalOrHex(text);
    if (!value) return std::nullopt;
    return static_cast<float>(*value);
  }
  const std::optional<float> value = typedNumber(text);
  const std::size_t first = text.find_first_not_of(' ');
  const bool radixForm = first != std::string_view::npos && text[first] == '&';  // &H or &O
  if (value && radixForm && *value < 0) return *value + 65536;
  return value;
}

// The values of the options.

ReceiverChoice receiverOption(const std::string& text) {
  struct Prefix {
    const char* prefix;
    ReceiverKind kind;
  };
  // The receivers that take an argument after their name and a colon.
  static constexpr Prefix kPrefixes[] = {
      {"script:", ReceiverKind::Script},
      {"audio:", ReceiverKind::AudioFile},
      {"alsa:", ReceiverKind::AlsaDevice},
      {"gpio:", ReceiverKind::Gpio},
  };
  if (text == "port") return ReceiverChoice{};
  for (const Prefix& p : kPrefixes) {
    const std::string_view prefix = p.prefix;
    if (text.size() <= prefix.size() || !text.starts_with(prefix)) continue;
    ReceiverChoice choice{p.kind, text.substr(prefix.size()), std::nullopt};
    try {
      choice.lineName = LineLabels::takeName(choice.argument);
    } catch (const LineLabels::LabelError& error) {
      refuse("--receiver " + text + ": " + error.what());
    }
    return choice;
  }
  refuse("--receiver " + text + ": use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,...");
}

// Whether the receiver hears each channel as a line of its own (`lines`); its description is checked.
bool hearsLines(const ReceiverChoice& receiver) {
  switch (receiver.kind) {
    case ReceiverKind::AudioFile: return parseAudioChoice(receiver.argument).form.lines;
    case ReceiverKind::AlsaDevice: return parseAudioChoice(receiver.argument).form.lines;
    case ReceiverKind::Gpio:
    case ReceiverKind::Script:
    case ReceiverKind::Port: break;
  }
  return false;
}

// Refuses a receiver whose description is wrong in itself (an unknown
// option, a bad value, a GPIO line not given): a mistake in the command line.
// Nothing is opened here; what opening finds (a missing file, a device that
// is not there yet) is the run's to report.
void checkReceiverDescription(const ReceiverChoice& receiver, StandardInput input) {
  try {
    switch (receiver.kind) {
      case ReceiverKind::AudioFile: audioFileChoice(receiver.argument, input); break;
      case ReceiverKind::AlsaDevice: alsaDeviceChoice(receiver.argument); break;
      case ReceiverKind::Gpio: parseGpioWiring(receiver.argument); break;
      case ReceiverKind::Script:
      case ReceiverKind::Port: break;
    }
  } catch (const AudioOpenError& error) {
    refuse(error.what());
  } catch (const GpioError& error) {
    refuse(error.what());
  }
}

std::uint32_t paceOption(const std::string& text) {
  if (text == "max") return PassPacer::kUnpaced;
  return rangedNumber("--pace", text, decimal<std::uint32_t>,
                      NumberRange<std::uint32_t>{PassPacer::kSlowestPace, PassPacer::kFastestPace,
                                                 "passes a second", ", or max"});
}

float calibrateAddress(const std::string& text) {
  const long address = rangedNumber(
      "--calibrate", text, decimalOrHex,
      NumberRange<long>{0, 65535, "a status address", ", decimal or 0x hexadecimal (889, 0x379)"});
  return static_cast<float>(address);
}

// --port: the menu's 1, 2 or 3, or a base address; gives the status address,
// the base plus 1, which must be a port's.
float portOption(const std::string& text) {
  const float base = rangedNumber(
      "--port", text, baseAddress,
      NumberRange<float>{0, 65534, "the menu's 1, 2 or 3, or a base address", " (888, &H378 or 0x378)"});
  if (const std::optional<float> address = PortSelector::menuStatusAddress(base)) return *address;
  return base + 1;
}

// --delay, read as the delay entry reads it. A delay the idle count never
// equals would tag no call in a run that nobody watches, so it is refused.
float delayOption(const std::string& text) {
  return rangedNumber("--delay", text, wholeTypedNumber,
                      NumberRange<float>{1, kLongestFloatCount, "a whole number of idle passes",
                                         " (10000, not 10,000, is a second at the default pace)"});
}

// --gap, in a loop that makes `passesPerSecond`: the longest gap is the one
// whose passes the idle count can still reach.
double gapOption(const std::string& text, double passesPerSecond) {
  return rangedNumber("--gap", text, decimal<double>,
                      NumberRange<double>{IdleGap::kShortestSeconds, IdleGap::longestSeconds(passesPerSecond),
                                          "seconds of silence", " (2 or 0.5)"});
}

CallFormat formatOption(const std::string& text) {
  const std::optional<CallFormat> format = parseCallFormat(text);
  if (!format) refuse("--format " + text + ": use dat, csv or jsonl");
  return *format;
}

Moment startOption(const std::string& text) {
  const std::optional<Moment> start = IsoTime::parse(text);
  if (!start) {
    refuse("--start " + text +
           ": use an ISO 8601 time: 2024-05-01T14:03:07 (local), 2024-05-01T12:03:07Z or "
           "2024-05-01T14:03:07+02:00");
  }
  return *start;
}

int jobsOption(const std::string& text) {
  return rangedNumber("--jobs", text, decimal<int>,
                      NumberRange<int>{1, BatchDecode::kMostJobs, "recordings decoded side by side"});
}

std::string filesFromOption(const std::string& text) {
  if (text.empty()) refuse("--files-from needs a file name, or - for standard input");
  return text;
}

std::string logOption(const std::string& text) {
  if (text.empty()) refuse("--log needs a file name");
  return text;
}

// The options, and the ways of running they go with.

// The ways of running: the dialogue, or the one an option chooses.
enum class Mode : std::uint8_t { Dialogue, Calibrate, Unattended, Decode };

using Modes = unsigned;  // one bit for each Mode
constexpr Modes only(Mode mode) { return 1U << static_cast<unsigned>(mode); }
constexpr Modes kLiveModes = only(Mode::Dialogue) | only(Mode::Calibrate) | only(Mode::Unattended);
constexpr Modes kAllModes = kLiveModes | only(Mode::Decode);
constexpr Modes kPublishingModes = only(Mode::Dialogue) | only(Mode::Unattended);

enum class Takes : std::uint8_t { Nothing, Value, OptionalValue };

struct OptionRule {
  const char* shortName;  // "-h", or null
  const char* name;       // "--help"
  Takes takes;
  Modes modes;        // the ways of running it goes with
  const char* value;  // what its value is, for a message when it is missing
};

constexpr OptionRule kOptions[] = {
    {nullptr, "--receiver", Takes::Value, kLiveModes,
     "port, script:FILE, audio:FILE, alsa:DEVICE or gpio:..."},
    {nullptr, "--pace", Takes::Value, kLiveModes, "N passes a second, or max"},
    {nullptr, "--log", Takes::Value, kAllModes & ~only(Mode::Calibrate), "a file name"},
    {nullptr, "--calibrate", Takes::OptionalValue, only(Mode::Calibrate), ""},
    {nullptr, "--unattended", Takes::Nothing, only(Mode::Unattended), ""},
    {nullptr, "--port", Takes::Value, only(Mode::Unattended), "the menu's 1, 2 or 3, or a base address"},
    {nullptr, "--delay", Takes::Value, only(Mode::Unattended), "N idle passes"},
    {nullptr, "--gap", Takes::Value, only(Mode::Unattended) | only(Mode::Decode), "seconds of silence"},
    {nullptr, "--format", Takes::Value, only(Mode::Unattended) | only(Mode::Decode), "dat, csv or jsonl"},
    {nullptr, "--decode", Takes::Nothing, only(Mode::Decode), ""},
    {nullptr, "--start", Takes::Value, only(Mode::Decode), "an ISO 8601 time"},
    {nullptr, "--jobs", Takes::Value, only(Mode::Decode), "N recordings decoded side by side"},
    {nullptr, "--files-from", Takes::Value, only(Mode::Decode), "a file that lists recordings, or -"},
    {nullptr, "--null", Takes::Nothing, only(Mode::Decode), ""},
    {nullptr, "--mqtt", Takes::Value, kPublishingModes, "mqtt://[USER@]HOST[:PORT][/PREFIX]"},
    {nullptr, "--mqtt-password-file", Takes::Value, kPublishingModes, "a file name"},
    {nullptr, "--mqtt-ca", Takes::Value, kPublishingModes, "a file name"},
    {nullptr, "--mqtt-discovery", Takes::Value, kPublishingModes, "on, off or a topic prefix"},
    {nullptr, "--list-devices", Takes::Nothing, kAllModes, ""},
    {"-V", "--version", Takes::Nothing, kAllModes, ""},
    {"-h", "--help", Takes::Nothing, kAllModes, ""},
};

// The options that choose a way of running other than the dialogue.
struct ModeOption {
  const char* name;
  Mode mode;
};
constexpr ModeOption kModeOptions[] = {
    {"--calibrate", Mode::Calibrate},
    {"--unattended", Mode::Unattended},
    {"--decode", Mode::Decode},
};

const OptionRule* findOption(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// The command line as CLI11 split it: the options given, each with its last
// value, and the other arguments in order.
struct GivenOptions {
  std::map<std::string, std::string, std::less<>> values;  // by name; empty for a flag
  std::vector<std::string> receivers;                      // every --receiver, in order
  std::vector<std::string> operands;

  bool has(std::string_view name) const { return values.find(name) != values.end(); }
  std::optional<std::string> value(std::string_view name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

// What CLI11 refused, in one line: an option without its value, or a flag given one.
std::string refusalText(const CLI::ParseError& error) {
  const std::string text = error.what();
  const std::string_view missing = " missing";  // "--pace: 1 required TEXT missing"
  const std::string_view flagValue = " was given a disallowed flag override";
  if (const std::size_t colon = text.find(':'); colon != std::string::npos && text.ends_with(missing)) {
    const std::string name = text.substr(0, colon);
    if (const OptionRule* rule = findOption(name)) return name + " needs a value: " + rule->value;
  }
  if (text.ends_with(flagValue))
    return "--" + text.substr(0, text.size() - flagValue.size()) + " takes no value";
  return text;
}

// Whether an argument that CLI11 did not take looks like an option. `-` and
// `-,OPTION...` are standard input as a recording.
bool looksLikeOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' && argument[1] != ',';
}

// Splits the arguments into options and operands; refuses a missing value and an unknown option.
GivenOptions splitArguments(const std::vector<std::string>& arguments) {
  CLI::App app;
  app.set_help_flag();  // -h and --help are in the table
  app.allow_extras();   // operands and unknown options, told apart below
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::vector<std::pair<const OptionRule*, CLI::Option*>> added;
  for (const OptionRule& rule : kOptions) {
    const std::string names = rule.shortName ? std::string(rule.shortName) + "," + rule.name : rule.name;
    CLI::Option* option = rule.takes == Takes::Nothing ? app.add_flag(names)->disable_flag_override()
                                                       : app.add_option(names)->expected(1);
    if (rule.takes == Takes::OptionalValue) option->expected(0, 1);
    added.emplace_back(&rule, option);
  }
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11 reads from the back
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    refuse(refusalText(error));
  }
  GivenOptions given;
  for (const auto& [rule, option] : added) {
    if (option->count() == 0) continue;
    const std::vector<std::string>& results = option->results();
    given.values[rule->name] = rule->takes == Takes::Nothing || results.empty() ? "" : results.back();
    if (std::string_view(rule->name) == "--receiver") given.receivers = results;
  }
  bool optionsEnded = false;
  for (const std::string& argument : app.remaining()) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && looksLikeOption(argument)) {
      refuse("unknown option '" + argument + "'");
    } else {
      given.operands.push_back(argument);
    }
  }
  return given;
}

// The way of running that the options choose; two that choose different ones are refused.
Mode chosenMode(const GivenOptions& given) {
  const ModeOption* chosen = nullptr;
  for (const ModeOption& option : kModeOptions) {
    if (!given.has(option.name)) continue;
    if (chosen) refuse(std::string(chosen->name) + " and " + option.name + " are separate runs");
    chosen = &option;
  }
  return chosen ? chosen->mode : Mode::Dialogue;
}

// "--unattended or --decode": the options that choose the ways of running in `modes`.
std::string modeNames(Modes modes) {
  std::string names;
  for (const ModeOption& option : kModeOptions) {
    if ((modes & only(option.mode)) == 0) continue;
    if (!names.empty()) names += " or ";
    names += option.name;
  }
  return names;
}

// Refuses the options that do not go with the way of running, and what it lacks.
void checkMode(const GivenOptions& given, Mode mode) {
  for (const OptionRule& rule : kOptions) {
    if (!given.has(rule.name) || (rule.modes & only(mode)) != 0) continue;
    const std::string name = rule.name;
    if ((rule.modes & only(Mode::Dialogue)) == 0) refuse(name + " goes with " + modeNames(rule.modes));
    if (mode == Mode::Decode && name == "--receiver") {
      refuse(
          "--receiver does not go with --decode: a recording takes the audio receiver's options "
          "after commas (FILE,nodialtone)");
    }
    refuse(name + " does not go with " + modeNames(only(mode)));
  }
  if (mode != Mode::Decode && !given.operands.empty())
    refuse("unexpected argument '" + given.operands.front() + "' (recordings go with --decode)");
  if (mode == Mode::Unattended && given.has("--gap") && given.has("--delay"))
    refuse("--gap and --delay both set the idle time that ends a call: give one of them");
  if (mode == Mode::Decode && given.operands.empty() && !given.has("--files-from"))
    refuse("--decode needs a recording: FILE, - for standard input, or --files-from LIST");
  if (given.has("--null") && !given.has("--files-from")) refuse("--null goes with --files-from");
}

// The pace, for the modes that read a receiver.
template <typename Options>
void readPace(const GivenOptions& given, Options& options) {
  if (const auto text = given.value("--pace")) options.pace = paceOption(*text);
}

// The receiver and the pace, for the modes that read a receiver; `input`
// tells whether standard input is free for the audio.
template <typename Options>
void readReceiverAndPace(const GivenOptions& given, Options& options, StandardInput input) {
  if (given.receivers.size() > 1)
    refuse("--receiver is given " + std::to_string(given.receivers.size()) +
           " times: several lines go with --unattended (the dialogue and --calibrate hear one)");
  if (const auto text = given.value("--receiver")) {
    options.receiver = receiverOption(*text);
    checkReceiverDescription(options.receiver, input);
    if (options.receiver.lineName)
      refuse("--receiver " + *text + ": option line= names a line of an --unattended run");
    if (hearsLines(options.receiver))
      refuse("--receiver " + *text +
             ": option lines goes with --unattended (the dialogue and --calibrate hear one line)");
  }
  readPace(given, options);
}

// --mqtt: the URL is never quoted, since a mistaken one may hold a password.
MqttBroker mqttOption(const std::string& text) {
  const auto parsed = parseMqttUrl(text);
  if (const auto* problem = std::get_if<MqttUrlProblem>(&parsed)) refuse("--mqtt: " + problem->reason);
  return std::get<MqttBroker>(parsed);
}

// --mqtt-discovery: on (Home Assistant's homeassistant prefix), off, or another prefix.
std::optional<std::string> discoveryOption(const std::string& text) {
  if (text == "off") return std::nullopt;
  if (text == "on") return MqttTopics::kDefaultDiscoveryPrefix;
  if (text.empty() || text.find_first_of("+#") != std::string::npos || text.front() == '/' ||
      text.back() == '/')
    refuse("--mqtt-discovery " + text + ": use on, off, or a topic prefix such as homeassistant");
  return text;
}

// The MQTT options, when --mqtt is given; its companions alone are refused.
std::optional<MqttOptions> mqttOptions(const GivenOptions& given) {
  if (!given.has("--mqtt")) {
    for (const char* companion : {"--mqtt-password-file", "--mqtt-ca", "--mqtt-discovery"})
      if (given.has(companion)) refuse(std::string(companion) + " goes with --mqtt");
    return std::nullopt;
  }
  MqttOptions options;
  options.broker = mqttOption(*given.value("--mqtt"));
  options.passwordFile = given.value("--mqtt-password-file");
  options.caFile = given.value("--mqtt-ca");
  options.discoveryPrefix = MqttTopics::kDefaultDiscoveryPrefix;
  if (const auto text = given.value("--mqtt-discovery")) options.discoveryPrefix = discoveryOption(*text);
  if (options.caFile && options.broker.transport != MqttTransport::Tls)
    refuse("--mqtt-ca goes with mqtts://");
  for (const char* named : {"--mqtt-password-file", "--mqtt-ca"})
    if (const auto text = given.value(named); text && text->empty())
      refuse(std::string(named) + " needs a file name");
  return options;
}

DialogueOptions dialogueOptions(const GivenOptions& given) {
  DialogueOptions options;
  readReceiverAndPace(given, options, StandardInput::Keyboard);
  if (const auto text = given.value("--log")) options.logFile = logOption(*text);
  options.mqtt = mqttOptions(given);
  return options;
}

CalibrateOptions calibrateOptions(const GivenOptions& given) {
  CalibrateOptions options;
  readReceiverAndPace(given, options, StandardInput::Keyboard);
  if (const auto text = given.value("--calibrate"); text && !text->empty())
    options.address = calibrateAddress(*text);
  return options;
}

// The receivers of an unattended run, each with the lines it hears, and the
// log they need: several lines need `{line}` in the log's name.
void readLines(const GivenOptions& given, UnattendedOptions& options) {
  if (!given.receivers.empty()) options.receivers.clear();
  bool severalLines = given.receivers.size() > 1;
  for (const std::string& text : given.receivers) {
    options.receivers.push_back(receiverOption(text));
    checkReceiverDescription(options.receivers.back(), StandardInput::Free);
    severalLines = severalLines || hearsLines(options.receivers.back());
  }
  try {
    std::vector<LineLabels::ReceiverLines> named;
    for (const ReceiverChoice& receiver : options.receivers)
      named.push_back({receiver.lineName, false, 1, "1"});
    LineLabels::labels(named);  // names given twice; what `lines` adds is checked once the channels are known
    LineLabels::checkLogFor(severalLines, given.value("--log"));
  } catch (const LineLabels::LabelError& error) {
    refuse(error.what());
  }
}

UnattendedOptions unattendedOptions(const GivenOptions& given) {
  UnattendedOptions options;
  readLines(given, options);
  readPace(given, options);
  if (const auto text = given.value("--port")) {
    options.statusAddress = portOption(*text);
  } else if (std::any_of(options.receivers.begin(), options.receivers.end(),
                         [](const ReceiverChoice& r) { return r.kind == ReceiverKind::Port; })) {
    refuse("--unattended with the card needs --port (1, 2, 3 or a base address)");
  }
  if (const auto text = given.value("--delay")) options.tagDelay = delayOption(*text);
  // The longest gap as the chosen pace (or the default, which no receiver exceeds) counts it.
  if (const auto text = given.value("--gap"))
    options.gapSeconds =
        gapOption(*text, IdleGap::passesPerSecond(options.pace.value_or(PassPacer::kDefaultPace)));
  if (const auto text = given.value("--log")) options.logFile = logOption(*text);
  if (const auto text = given.value("--format")) options.format = formatOption(*text);
  options.mqtt = mqttOptions(given);
  return options;
}

DecodeOptions decodeOptions(const GivenOptions& given) {
  DecodeOptions options;
  options.recordings = given.operands;
  if (const auto text = given.value("--files-from")) options.filesFrom = filesFromOption(*text);
  options.nullSeparated = given.has("--null");
  for (const std::string& recording : options.recordings) {
    if (const std::string fault = decodeRecordingFault(recording, options.filesFrom); !fault.empty())
      refuse(recording + ": " + fault);  // before any recording is decoded
  }
  if (const auto text = given.value("--gap"))
    options.gapSeconds = gapOption(*text, BatchDecode::kPassesPerSecond);
  if (const auto text = given.value("--format")) options.format = formatOption(*text);
  if (const auto text = given.value("--start")) options.start = startOption(*text);
  if (const auto text = given.value("--log")) options.logFile = logOption(*text);
  if (const auto text = given.value("--jobs")) options.jobs = jobsOption(*text);
  return options;
}

CommandLineResult readCommandLine(const std::vector<std::string>& arguments) {
  const GivenOptions given = splitArguments(arguments);
  if (given.has("--help")) return ShowHelp{};
  if (given.has("--version")) return ShowVersion{};
  if (given.has("--list-devices")) return ListDevices{};
  const Mode mode = chosenMode(given);
  checkMode(given, mode);
  switch (mode) {
    case Mode::Calibrate: return RunOptions{calibrateOptions(given)};
    case Mode::Unattended: return RunOptions{unattendedOptions(given)};
    case Mode::Decode: return RunOptions{decodeOptions(given)};
    case Mode::Dialogue: break;
  }
  return RunOptions{dialogueOptions(given)};
}

}  // namespace

std::string decodeRecordingFault(const std::string& recording, const std::optional<std::string>& filesFrom) {
  AudioChoice choice;
  try {
    choice = audioFileChoice(recording, StandardInput::Free);
  } catch (const AudioOpenError& error) {
    return error.what();
  }
  if (choice.name != AudioFileSource::kStandardInput) return {};
  if (filesFrom == std::string(kListFromStandardInput))
    return "standard input is the list of recordings (--files-from -), so it cannot be a recording too";
  if (choice.form.lines)
    return "option lines decodes a file channel by channel, which standard input cannot be read as: "
           "save it to a file first";
  return {};
}

CommandLineResult parseCommandLine(const std::vector<std::string>& arguments) {
  try {
    return readCommandLine(arguments);
  } catch (const UsageFault& fault) {
    return UsageError{fault.what()};
  }
}

std::string usageHint() { return "Try 'tonalog --help' for more information."; }

std::string versionText() { return std::string("tonalog ") + TONALOG_VERSION + "\n"; }

std::string helpText() {
  return "usage: tonalog [--receiver RECEIVER] [--log FILE] [--pace N|max] [MQTT]\n"
         "       tonalog --unattended [--receiver RECEIVER]... [--port CHOICE|ADDRESS]\n"
         "               [--gap SECONDS|--delay N] [--format FORMAT] [--log FILE]\n"
         "               [--pace N|max] [MQTT]\n"
         "       tonalog --calibrate [ADDRESS] [--receiver RECEIVER] [--pace N|max]\n"
         "       tonalog --decode [--gap SECONDS] [--format FORMAT] [--start TIME]\n"
         "               [--log FILE] [--jobs N] [--files-from LIST|- [--null]]\n"
         "               [--] FILE[,OPTION]...|-[,OPTION]... ...\n"
         "       tonalog --list-devices | -V, --version | -h, --help\n"
         "RECEIVER: port | script:FILE | audio:FILE|- | alsa:DEVICE | gpio:CHIP,LINES\n"
         "FORMAT: dat | csv | jsonl\n"
         "MQTT: --mqtt URL [--mqtt-password-file FILE] [--mqtt-ca FILE]\n"
         "      [--mqtt-discovery on|off|PREFIX]\n"
         "\n"
         "Logs the numbers dialled on a telephone line, as heard by a DTMF receiver, on\n"
         "an 80x25 screen and in DTMF.DAT in the current directory.\n"
         "\n"
         "options:\n"
         "  --receiver port         read the receiver card on the parallel port (the\n"
         "                          default)\n"
         "  --receiver script:FILE  play the status bytes of a script file instead of a\n"
         "                          card\n"
         "  --receiver audio:FILE   hear the tones of a recording (WAV, FLAC, ...),\n"
         "                          played in real time from the start of decoding\n"
         "  --receiver audio:-      hear the tones arriving on standard input\n"
         "                          (--unattended only)\n"
         "  --receiver alsa:DEVICE  hear the tones of an ALSA capture device (e.g.\n"
         "                          alsa:default)\n"
         "                          Both take options after commas: ,nodialtone stops\n"
         "                          filtering dial tone out (,dialtone, the default,\n"
         "                          filters it); ,detector=spandsp chooses the other\n"
         "                          detector; ,channel=N hears channel N alone instead\n"
         "                          of all mixed; ,lines hears each channel as a line\n"
         "                          of its own (--unattended only). Headerless audio\n"
         "                          needs its form: ,raw,rate=HZ and optionally\n"
         "                          ,channels=N and ,format=s16le|s8|u8|f32le.\n"
         "  --receiver gpio:CHIP,q1=N,q2=N,q3=N,q4=N,std=N\n"
         "                          read a receiver module on five GPIO lines: CHIP is\n"
         "                          a name (gpiochip0), path or label, N a line's\n"
         "                          offset; ,active-low or ,active-low=LINE for\n"
         "                          inverted outputs\n"
         "  --log FILE              append the records to FILE instead of DTMF.DAT\n"
         "                          (with --decode: instead of standard output);\n"
         "                          {line} in FILE stands for the line's label\n"
         "  --pace N                make N polling passes a second (100-1000000; 10000\n"
         "                          by default), so that the delay, a count of passes,\n"
         "                          is a time: at 10000 a delay of 10000 is one second\n"
         "  --pace max              poll as fast as the machine allows: the delay's time\n"
         "                          then depends on the machine, and decoding keeps a\n"
         "                          processor core busy (for runs that count passes,\n"
         "                          such as tests)\n"
         "  --unattended            decode at once, with no screen and no keyboard, for\n"
         "                          a service or a pipe; choosing it accepts the terms\n"
         "                          that the dialogue's pages show\n"
         "  --port CHOICE|ADDRESS   with --unattended and the card (needed there): the\n"
         "                          port menu's 1, 2 or 3, or the port's base address\n"
         "                          (888, &H378 or 0x378)\n"
         "  --gap SECONDS           with --unattended or --decode: the silence that ends\n"
         "                          a call (2 by default); unattended, it is counted in\n"
         "                          passes at the pace (with --pace max, at 10000 a\n"
         "                          second)\n"
         "  --delay N               with --unattended, instead of --gap: the idle\n"
         "                          polling passes that end a call, a whole number from\n"
         "                          1 to 16777216\n"
         "  --format FORMAT         with --unattended or --decode: the calls on standard\n"
         "                          output as DTMF.DAT records (dat, the default), or\n"
         "                          their times and keys as csv or JSON lines (jsonl)\n"
         "  --calibrate [ADDRESS]   measure the polling pass of the chosen receiver for\n"
         "                          about two seconds and print what the pace means for\n"
         "                          the delay; the card is read at ADDRESS (889 or\n"
         "                          0x379, the default, for the port at 0x378)\n"
         "  --decode FILE...        find the calls in recordings as fast as the\n"
         "                          processor allows, with no screen: each FILE (- for\n"
         "                          standard input) takes the options of audio:FILE\n"
         "                          after commas (-,raw,rate=22050) and is heard as\n"
         "                          that receiver hears it; one call a line on standard\n"
         "                          output. FILE,lines hears each channel of the file\n"
         "                          as a line of its own (its number the calls' line)\n"
         "  --jobs N                with --decode: decode N recordings (or channels)\n"
         "                          side by side (by default one for each processor\n"
         "                          the program may use); the output is the same as\n"
         "                          with one\n"
         "  --files-from LIST|-     with --decode: also decode the recordings listed\n"
         "                          in LIST (- for standard input), one a line, after\n"
         "                          those of the command line; empty lines are skipped\n"
         "  --null                  with --files-from: the list's entries end in a NUL\n"
         "                          character instead (as find -print0 writes them)\n"
         "  --start TIME            with --decode: when the first recording began, in\n"
         "                          ISO 8601 (2024-05-01T14:03:07, with Z or +02:00 or\n"
         "                          local); by default a file's modification time less\n"
         "                          its length\n"
         "  --                      end the options: every argument after it is a\n"
         "                          recording, even one that starts with -\n"
         "  --mqtt URL              also publish each call to an MQTT broker, as JSON:\n"
         "                          mqtt://[USER@]HOST[:PORT][/PREFIX], or mqtts:// for\n"
         "                          TLS; calls go to PREFIX/LINE/call (tonalog/1/call)\n"
         "                          and PREFIX/status says online or offline\n"
         "  --mqtt-password-file FILE\n"
         "                          the broker's password, on the file's first line\n"
         "                          (or in TONALOG_MQTT_PASSWORD; never in the URL)\n"
         "  --mqtt-ca FILE          with mqtts://: trust the certificates in FILE\n"
         "                          instead of the system's\n"
         "  --mqtt-discovery on|off|PREFIX\n"
         "                          announce each line to Home Assistant under\n"
         "                          homeassistant/ (on, the default), not at all, or\n"
         "                          under PREFIX\n"
         "  --list-devices          list the ALSA capture devices for alsa:DEVICE\n"
         "  -V, --version           show the program's version\n"
         "  -h, --help              show this text\n"
         "\n"
         "A script has one entry a line: a byte (0-255 or 0x00-0xFF), 'tone K' with K\n"
         "one of 0-9 A-D * #, or 'idle', each optionally followed by xN to repeat it N\n"
         "times; '#' starts a comment. Each read of the status register takes the next\n"
         "value, and the last value repeats for ever.\n"
         "\n"
         "The delay typed before decoding counts idle polling passes after a call's\n"
         "last key: at the default pace 10000 passes are one second, 5000 half a second.\n"
         "\n"
         "Keys: any key ends decoding. In a line input, Ctrl+C breaks the run;\n"
         "Alt+Ctrl+C (or SIGINT) breaks it anywhere. While a terminal smaller than 80x25\n"
         "shows the size message, Ctrl+C, Esc or q ends the run.\n"
         "\n"
         "Exit status, in every way of running: 2 for a command line that cannot be\n"
         "used; 1 for a receiver that cannot be opened or is lost, a log that cannot be\n"
         "written, or a run with the dialogue that a failure ended; otherwise 0.\n"
         "\n"
         "Unattended, standard input is not read. A start line on standard error says\n"
         "what the run listens to; each call's record goes to the log and, as lines\n"
         "ending in a plain line feed, to standard output. SIGTERM, SIGINT or SIGHUP\n"
         "writes the call still open and ends with status 0. Under systemd the run\n"
         "reports readiness and feeds the watchdog (Type=notify, WatchdogSec=).\n"
         "Several lines: --receiver more than once, or ,lines; each line has its own\n"
         "calls and a log of its own (--log 'calls-{line}.dat'). ,line=NAME after a\n"
         "receiver's options names its line (NAME-1, NAME-2, ... with ,lines); else\n"
         "lines are 1, 2, ... (K, or K-1, K-2, ... for the K-th of several receivers).\n"
         "A lost line is retried (a device) or gone, and the others go on; status 1\n"
         "once every line is gone.\n"
         "With --mqtt, a broker that refuses the login ends the run before it starts,\n"
         "with status 1; a broker that is away is tried again, with the calls queued.\n"
         "Under systemd each call also goes to the journal, with TONALOG_KEYS,\n"
         "TONALOG_LINE and the call's other fields.\n"
         "\n"
         "--decode checks every recording's options first, then ends with a line on\n"
         "standard error that sums up the recordings, the calls, those not read to the\n"
         "end and those with no calls; status 1 when one could not be opened, broke off\n"
         "or is truncated (the calls found are kept, a message names it) or the log\n"
         "could not be written; a progress line shows when standard error is a terminal.\n"
         "A break stops every job: the recordings before the one it stopped keep their\n"
         "calls, that one those heard before it, and nothing after it is written.\n";
}

}  // namespace tonalog
