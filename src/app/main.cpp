// The program's entry: reads the options and runs the way they choose: the
// dialogue on the console, calibration, an unattended run with no console at
// all, or batch decoding. A live run's receiver is opened first, before
// anything touches the screen.
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <variant>
#include <vector>
#include <unistd.h>

#include "base/BreakRequest.h"
#include "base/ClockText.h"
#include "base/MessageText.h"
#include "base/WordWrap.h"
#include "console/ConsoleSession.h"
#include "decoder/AlsaDeviceList.h"
#include "calls/PassPacer.h"
#include "calls/PollWaiter.h"
#include "decoder/AudioOpen.h"
#include "decoder/GpioReceiver.h"
#include "decoder/ParallelPort.h"
#include "decoder/ScriptReceiver.h"
#include "batch/BatchDecode.h"
#include "batch/RecordingList.h"
#include "calls/LogSink.h"
#include "calls/StreamSink.h"
#include "app/CallPublishing.h"
#include "app/Calibration.h"
#include "app/CommandLine.h"
#include "flow/ProgramFlow.h"
#include "app/LineLabels.h"
#include "app/ReceiverKeeper.h"
#include "app/UnattendedRun.h"

namespace {

using namespace tonalog;

// One rule for every way of running: 2 is a command line that cannot be
// used, which running again will not mend; 1 is a receiver (or a log) that
// cannot be had or is lost, which may be there at the next try.
constexpr int kUsageStatus = 2;
constexpr int kReceiverFailedStatus = 1;
constexpr int kNoDevicesStatus = 1;

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, lowest
// first, so that no file opened later (a recording, DTMF.DAT) takes one of
// their numbers and answers the dialogue or receives the screen.
void fillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) ::close(opened);  // cannot happen: the lowest free number is fd
  }
}

// Opens the chosen receiver before anything touches the screen. Only a run
// without the dialogue leaves standard input to the audio.
std::unique_ptr<PortReader> openReceiver(const ReceiverChoice& receiver, StandardInput input) {
  switch (receiver.kind) {
    case ReceiverKind::Script:
      return std::make_unique<ScriptReceiver>(ScriptReceiver::fromFile(receiver.argument));
    case ReceiverKind::AudioFile: return openAudioFile(receiver.argument, input);
    case ReceiverKind::AlsaDevice: return openAlsaDevice(receiver.argument);
    case ReceiverKind::Gpio: return openGpioReceiver(receiver.argument);
    case ReceiverKind::Port: break;
  }
  return std::make_unique<ParallelPort>();  // acquired when decoding starts
}

// Opens the receiver and runs `run` with it. The command line has checked
// its description, so a receiver that cannot be opened is not there (yet),
// or not for this user.
// The receiver, or the exit status after saying why it cannot be opened.
std::variant<std::unique_ptr<PortReader>, int> openedReceiver(const ReceiverChoice& choice,
                                                              StandardInput input) {
  try {
    return openReceiver(choice, input);
  } catch (const ReceiverOpenError& error) {
    if (BreakRequest::pending()) return 0;  // a break cut the opening short: the run ends as it asked
    std::cerr << "tonalog: " << error.what() << "\n";
    return kReceiverFailedStatus;
  } catch (const GpioError& error) {
    std::cerr << "tonalog: " << MessageText::escaped(error.what()) << "\n";
    return kReceiverFailedStatus;
  }
}

template <typename Run>
int withReceiver(const ReceiverChoice& choice, StandardInput input, Run&& run) {
  auto receiver = openedReceiver(choice, input);
  if (const int* status = std::get_if<int>(&receiver)) return *status;
  return run(*std::get<std::unique_ptr<PortReader>>(receiver));
}

// The pace of a run: the one chosen, else the slowest its receivers ask for, else the default.
std::uint32_t paceFor(std::optional<std::uint32_t> chosen, const std::vector<const PortReader*>& receivers) {
  if (chosen) return *chosen;
  std::optional<std::uint32_t> slowest;
  for (const PortReader* receiver : receivers) {
    if (const auto pace = receiver->recommendedPace()) slowest = std::min(slowest.value_or(*pace), *pace);
  }
  return slowest.value_or(PassPacer::kDefaultPace);
}

std::uint32_t paceFor(std::optional<std::uint32_t> chosen, const PortReader& receiver) {
  return paceFor(chosen, std::vector<const PortReader*>{&receiver});
}

// Prints the ALSA capture devices; says so on standard error when there are none.
int listDevices() {
  const std::vector<AlsaDevice> devices = alsaCaptureDevices();
  if (devices.empty()) {
    std::cerr << "tonalog: ALSA knows no capture device here (no sound card or USB audio device, or ALSA\n"
                 "is not set up for this user); alsa:DEVICE cannot be used until one appears\n";
    return kNoDevicesStatus;
  }
  std::cout << alsaDeviceListText(devices);
  return 0;
}

// How calls name the receiver they were heard from: a recording by its name
// (as batch decoding names it), any other receiver as the option gave it.
std::string sourceName(const ReceiverChoice& receiver) {
  switch (receiver.kind) {
    case ReceiverKind::AudioFile: return audioFileChoice(receiver.argument, StandardInput::Free).name;
    case ReceiverKind::Script: return "script:" + receiver.argument;
    case ReceiverKind::AlsaDevice: return "alsa:" + receiver.argument;
    case ReceiverKind::Gpio: return "gpio:" + receiver.argument;
    case ReceiverKind::Port: break;
  }
  return "port";
}

// The label of the line a receiver hears: an audio receiver's channel when
// it hears one alone, else 1.
std::string lineOf(const ReceiverChoice& receiver) {
  switch (receiver.kind) {
    case ReceiverKind::AudioFile: return lineLabel(audioFileChoice(receiver.argument, StandardInput::Free));
    case ReceiverKind::AlsaDevice: return lineLabel(alsaDeviceChoice(receiver.argument));
    case ReceiverKind::Script:
    case ReceiverKind::Gpio:
    case ReceiverKind::Port: break;
  }
  return "1";
}

// The receiver as the command line named it, options and all.
std::string receiverText(const ReceiverChoice& receiver) {
  switch (receiver.kind) {
    case ReceiverKind::AudioFile: return "audio:" + receiver.argument;
    case ReceiverKind::Script: return "script:" + receiver.argument;
    case ReceiverKind::AlsaDevice: return "alsa:" + receiver.argument;
    case ReceiverKind::Gpio: return "gpio:" + receiver.argument;
    case ReceiverKind::Port: break;
  }
  return "port";
}

CallLog::LogFile logFileOf(const std::optional<std::string>& name) {
  return name ? CallLog::LogFile::named(*name) : CallLog::LogFile{};
}

// Says why publishing could not start; its exit status.
int publishingFailed(const PublishingFailure& failure) {
  std::cerr << "tonalog: " << failure.message << "\n";
  return failure.status;
}

// The dialogue on the console, giving the terminal back however the run ended.
// What publishing has to say waits until then, so it never changes a screen.
int runDialogue(const DialogueOptions& options, PortReader& receiver) {
  Notices notices(nullptr);
  CallPublishing publishing(options.mqtt, logFileOf(options.logFile).title(), notices);
  if (const auto failure = publishing.start({"1"})) return publishingFailed(*failure);
  ConsoleSession console(STDIN_FILENO, STDOUT_FILENO);
  SystemClock clock;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  PollWaiter waiter(console.keyboard(), receiver);
  PassPacer pacer(waiter, paceFor(options.pace, receiver));
  ProgramFlow flow(RunContext{console.screen(), console.keyboard(), console.lines(), clock, receiver, files,
                              console.redirected(), &pacer, publishing.sinks()},
                   logFileOf(options.logFile));
  const int status = flow.run();
  console.close();
  publishing.close();
  for (const std::string& message : notices.takeHeld()) std::cerr << message;
  // Below the last screen, on the same terminal as a rule: within its 80 columns.
  if (const std::string advice = receiver.failureAdvice(); !advice.empty())
    std::cerr << wrappedForTerminal(advice, STDERR_FILENO, kScreenColumns - 1) << "\n";
  std::cerr << pacer.shortfallNote();
  return status;
}

int runCalibration(const CalibrateOptions& options, PortReader& receiver) {
  // The card is always read at an address; another receiver names one only when given.
  std::optional<float> address = options.address;
  if (options.receiver.kind == ReceiverKind::Port && !address) address = Calibration::kDefaultAddress;
  return Calibration::run(receiver, address, paceFor(options.pace, receiver), std::chrono::seconds(2));
}

// Opens what can come back after a loss (a device) again from its description; nothing for the rest.
ReceiverKeeper::Opener reopenerOf(const ReceiverChoice& choice) {
  if (choice.kind != ReceiverKind::AlsaDevice && choice.kind != ReceiverKind::Gpio) return {};
  return [choice] { return openReceiver(choice, StandardInput::Free); };
}

// Every line of the run: each receiver's, labelled, with its log; throws LineLabels::LabelError.
std::vector<UnattendedLine> linesOf(const UnattendedOptions& options,
                                    const std::vector<std::unique_ptr<ReceiverKeeper>>& keepers) {
  std::vector<LineLabels::ReceiverLines> receivers;
  for (std::size_t k = 0; k < keepers.size(); ++k) {
    const ReceiverChoice& choice = options.receivers[k];
    const bool lines = (choice.kind == ReceiverKind::AudioFile || choice.kind == ReceiverKind::AlsaDevice) &&
                       parseAudioChoice(choice.argument).form.lines;
    receivers.push_back({choice.lineName, lines, keepers[k]->lineCount(), lineOf(choice)});
  }
  const std::vector<std::vector<std::string>> labels = LineLabels::labels(receivers);
  std::size_t total = 0;
  for (const auto& labelled : labels) total += labelled.size();
  LineLabels::checkLogFor(total > 1, options.logFile);
  std::vector<UnattendedLine> lines;
  for (std::size_t k = 0; k < keepers.size(); ++k) {
    keepers[k]->setLabels(labels[k]);
    for (std::size_t c = 0; c < labels[k].size(); ++c) {
      const std::string& label = labels[k][c];
      const CallLog::LogFile log =
          options.logFile && options.logFile->find(LineLabels::kPlaceholder) != std::string::npos
              ? CallLog::LogFile::named(LineLabels::logName(*options.logFile, label))
              : logFileOf(options.logFile);
      lines.push_back({k, c, CallSource{label, sourceName(options.receivers[k])}, log});
    }
  }
  return lines;
}

// Decodes with no console: standard input left alone, calls shown on standard output.
int runUnattended(const UnattendedOptions& options) {
  std::vector<std::unique_ptr<ReceiverKeeper>> keepers;
  std::vector<const PortReader*> receivers;
  for (const ReceiverChoice& choice : options.receivers) {
    auto opened = openedReceiver(choice, StandardInput::Free);
    if (const int* status = std::get_if<int>(&opened)) return *status;
    keepers.push_back(
        std::make_unique<ReceiverKeeper>(std::move(std::get<std::unique_ptr<PortReader>>(opened)),
                                         reopenerOf(choice), receiverText(choice), std::cerr));
    receivers.push_back(&keepers.back()->receiver());
  }
  UnattendedSettings settings;
  try {
    settings.lines = linesOf(options, keepers);
  } catch (const LineLabels::LabelError& error) {
    std::cerr << "tonalog: " << MessageText::escaped(error.what()) << "\n" << usageHint() << "\n";
    return kUsageStatus;
  }
  SystemClock clock;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  FdWriter records(STDOUT_FILENO, SlowReader::DropLines);  // a stalled reader never holds decoding up
  ServiceNotifier service;
  std::vector<ReceiverKeeper*> kept;
  for (const auto& keeper : keepers) kept.push_back(keeper.get());
  UnattendedRun run(kept, files, clock, records, std::cerr, service);
  settings.statusAddress = options.statusAddress;
  settings.pace = paceFor(options.pace, receivers);
  if (options.tagDelay) {
    settings.tagDelay = *options.tagDelay;
  } else {
    settings.gapSeconds = options.gapSeconds;
    settings.tagDelay = IdleGap::passesAtPace(options.gapSeconds, settings.pace);
  }
  for (const ReceiverChoice& choice : options.receivers) settings.receivers.push_back(receiverText(choice));
  settings.format = options.format;
  std::vector<std::string> labels;
  for (const UnattendedLine& line : settings.lines) labels.push_back(line.source.line);
  Notices notices(&std::cerr);
  // Messages about calls that missed the broker name the log: the one log, or the pattern of the logs.
  CallPublishing publishing(options.mqtt, logFileOf(options.logFile).title(), notices);
  if (const auto failure = publishing.start(labels)) return publishingFailed(*failure);
  settings.extraSinks = publishing.sinks();
  const int status = run.run(settings);
  publishing.close();
  return status;
}

// The recordings of the command line and then those of its list
// (--files-from), each checked as the command line's are; nothing when the
// list cannot be read or holds a recording that cannot be decoded, which is
// then said, and `status` set.
std::optional<std::vector<std::string>> decodeRecordings(const DecodeOptions& options, int& status) {
  std::vector<std::string> recordings = options.recordings;
  if (!options.filesFrom) return recordings;
  std::vector<ListedRecording> listed;
  try {
    listed = readRecordingList(*options.filesFrom, options.nullSeparated ? '\0' : '\n');
  } catch (const RecordingListError& error) {
    std::cerr << "tonalog: " << error.what() << "\n";
    status = kReceiverFailedStatus;  // as for a recording that cannot be read
    return std::nullopt;
  }
  for (const ListedRecording& recording : listed) {
    if (const std::string fault = decodeRecordingFault(recording.text, options.filesFrom); !fault.empty()) {
      std::cerr << "tonalog: the list of recordings " << recordingListName(*options.filesFrom) << ", "
                << (options.nullSeparated ? "entry " : "line ") << recording.entry << ": "
                << MessageText::escaped(recording.text) << ": " << MessageText::escaped(fault) << "\n"
                << usageHint() << "\n";
      status = kUsageStatus;
      return std::nullopt;
    }
    recordings.push_back(recording.text);
  }
  return recordings;
}

// Finds the calls in the recordings named on the command line, with no console.
int runDecode(const DecodeOptions& options) {
  int refusedStatus = 0;
  std::optional<std::vector<std::string>> recordings = decodeRecordings(options, refusedStatus);
  if (!recordings) return refusedStatus;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  FdWriter output(STDOUT_FILENO);
  FdWriter errors(STDERR_FILENO);
  BatchProgress progress(errors, ::isatty(STDERR_FILENO) == 1 ? ProgressLine::Shown : ProgressLine::Hidden);
  const CallFormat format = options.format;
  std::unique_ptr<CallSink> sink;
  if (options.logFile) {
    sink = std::make_unique<LogSink>(files, CallLog::LogFile::named(*options.logFile), format);
  } else {
    sink = std::make_unique<StreamSink>(output, format, RecordLineEnd::AsInFile, std::cerr, "calls are lost");
  }
  BatchSettings settings;
  settings.recordings = std::move(*recordings);
  settings.gapSeconds = options.gapSeconds;
  settings.start = options.start;
  settings.jobs = options.jobs.value_or(BatchDecode::availableProcessors());
  return BatchDecode({sink.get()}, std::cerr, progress).run(settings);
}

// Runs the way of running the options chose.
struct RunChosen {
  int operator()(const DialogueOptions& options) const {
    return withReceiver(options.receiver, StandardInput::Keyboard,
                        [&](PortReader& receiver) { return runDialogue(options, receiver); });
  }
  int operator()(const CalibrateOptions& options) const {
    return withReceiver(options.receiver, StandardInput::Keyboard,
                        [&](PortReader& receiver) { return runCalibration(options, receiver); });
  }
  int operator()(const UnattendedOptions& options) const { return runUnattended(options); }
  int operator()(const DecodeOptions& options) const { return runDecode(options); }
};

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();  // before anything else is opened
  // Before anything is read or opened, so that no signal ends a run by its
  // default action (a long script's loading, a recording's first bytes);
  // also ignores SIGPIPE, so a vanished reader of the output is a write error.
  BreakRequest::installSignalHandlers();
  const CommandLineResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::cout << helpText();
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(parsed)) {
    std::cout << versionText();
    return 0;
  }
  if (std::holds_alternative<ListDevices>(parsed)) return listDevices();
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::cerr << "tonalog: " << MessageText::escaped(error->message) << "\n" << usageHint() << "\n";
    return kUsageStatus;
  }
  return std::visit(RunChosen{}, std::get<RunOptions>(parsed));
}
