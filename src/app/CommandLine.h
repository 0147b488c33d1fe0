// The program's options, one type for each way of running it. Without any,
// a run shows the dialogue and reads the receiver card on the parallel port;
// the other receivers stand in for it.
//   --calibrate [ADDRESS]   measures the polling pass instead of the dialogue
//   --unattended            decodes without the dialogue, for a service or a pipe
//   --decode FILE...        finds the calls in recordings as fast as it can,
//                           on every processor (--jobs), also from a list (--files-from)
//   --list-devices, --help, --version
// Arguments that are no option are recordings, for --decode; `-` alone or
// followed by options after commas (`-,raw,rate=22050`) is standard input,
// and after `--` every argument is a recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/IsoTime.h"
#include "flow/PortSelector.h"
#include "calls/CallFormat.h"
#include "calls/IdleGap.h"
#include "calls/PassPacer.h"
#include "publish/MqttBroker.h"

namespace tonalog {

enum class ReceiverKind : std::uint8_t { Port, Script, AudioFile, AlsaDevice, Gpio };

// The receiver a live run reads: its kind, and what follows the kind's name
// (FILE, DEVICE[,OPTION]..., CHIP,LINES; empty for the card).
struct ReceiverChoice {
  ReceiverKind kind = ReceiverKind::Port;
  std::string argument;                 // without `,line=NAME`
  std::optional<std::string> lineName;  // `,line=NAME`: the name of its line (LineLabels)
};

// --mqtt URL and its companions: where calls are published.
struct MqttOptions {
  MqttBroker broker;
  std::optional<std::string> passwordFile;     // --mqtt-password-file
  std::optional<std::string> caFile;           // --mqtt-ca
  std::optional<std::string> discoveryPrefix;  // --mqtt-discovery; none when off
};

// The dialogue, as specified: pages, port menu, delay entry, decoder screen.
struct DialogueOptions {
  ReceiverChoice receiver;
  std::optional<std::uint32_t> pace;   // --pace: passes a second, kUnpaced for none; unset: see paceFor
  std::optional<std::string> logFile;  // --log: the record file instead of DTMF.DAT
  std::optional<MqttOptions> mqtt;     // --mqtt: calls also published to a broker
};

// --calibrate [ADDRESS]: measures the polling pass.
struct CalibrateOptions {
  ReceiverChoice receiver;
  std::optional<std::uint32_t> pace;
  std::optional<float> address;  // the status address to read, when given
};

// --unattended: decodes at once with no screen or keyboard.
struct UnattendedOptions {
  std::vector<ReceiverChoice> receivers{1};  // --receiver, once or more: the lines the run hears
  std::optional<std::uint32_t> pace;
  // --port, as the status address the menu or the custom entry gives; only
  // the card needs it, and the other receivers take the menu's choice 2.
  float statusAddress = PortSelector::kMenuStatusAddresses[1];
  // The idle time that ends a call: --delay passes, or else --gap seconds,
  // counted in passes at the run's pace (IdleGap::passesAtPace).
  std::optional<float> tagDelay;                 // --delay, as the delay entry reads it
  double gapSeconds = IdleGap::kDefaultSeconds;  // --gap
  std::optional<std::string> logFile;
  CallFormat format = CallFormat::Dat;  // --format: how calls are shown on standard output
  std::optional<MqttOptions> mqtt;
};

// --decode FILE...: the calls in recordings.
struct DecodeOptions {
  std::vector<std::string> recordings;           // FILE[,OPTION]... or -[,OPTION]...
  double gapSeconds = IdleGap::kDefaultSeconds;  // --gap: the silence that ends a call
  CallFormat format = CallFormat::Dat;           // --format
  std::optional<Moment> start;                   // --start: when the first recording began
  std::optional<std::string> logFile;            // --log: appended to instead of standard output
  std::optional<int> jobs;                       // --jobs: side by side; unset: every processor
  std::optional<std::string> filesFrom;          // --files-from: a list of more recordings ("-": stdin)
  bool nullSeparated = false;                    // --null: the list's entries end in NUL
};

using RunOptions = std::variant<DialogueOptions, CalibrateOptions, UnattendedOptions, DecodeOptions>;

struct ShowHelp {};
struct ListDevices {};
struct ShowVersion {};

// A command line that cannot be used; the message says why, in one line.
struct UsageError {
  std::string message;
};

using CommandLineResult = std::variant<RunOptions, ShowHelp, ShowVersion, ListDevices, UsageError>;

// Reads the arguments (without the program name).
CommandLineResult parseCommandLine(const std::vector<std::string>& arguments);

// Why `recording` cannot be decoded by --decode, or empty when it can: a
// mistake in its options, standard input that is already the list of
// recordings (`filesFrom` "-"), or standard input heard as lines.
std::string decodeRecordingFault(const std::string& recording, const std::optional<std::string>& filesFrom);

// The text of `tonalog --help`, no line wider than 80 columns.
std::string helpText();
// The text of `tonalog --version`.
std::string versionText();
// What follows a usage error's message: "Try 'tonalog --help' for more information."
std::string usageHint();

}  // namespace tonalog
