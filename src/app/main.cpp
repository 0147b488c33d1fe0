// The program's entry: reads the options, opens the receiver, and runs
// either the dialogue on the console, giving the terminal back however the
// run ended, or an unattended run with no console at all.
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "base/BreakRequest.h"
#include "base/ClockText.h"
#include "console/ConsoleSession.h"
#include "decoder/AlsaDeviceList.h"
#include "calls/PassPacer.h"
#include "calls/PollWaiter.h"
#include "decoder/AudioOpen.h"
#include "decoder/GpioReceiver.h"
#include "decoder/ParallelPort.h"
#include "decoder/ScriptReceiver.h"
#include "batch/BatchDecode.h"
#include "calls/LogSink.h"
#include "calls/StreamSink.h"
#include "app/Calibration.h"
#include "app/CommandLine.h"
#include "flow/ProgramFlow.h"
#include "app/UnattendedRun.h"

namespace {

using namespace tonalog;

constexpr int kUsageStatus = 2;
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

// Opens the chosen receiver before anything touches the screen.
std::unique_ptr<PortReader> openReceiver(const RunOptions& options) {
  // Only a run without the dialogue leaves standard input to the audio.
  const StandardInput input =
      options.mode == RunMode::Unattended ? StandardInput::Free : StandardInput::Keyboard;
  switch (options.receiver) {
    case ReceiverKind::Script:
      return std::make_unique<ScriptReceiver>(ScriptReceiver::fromFile(options.receiverArgument));
    case ReceiverKind::AudioFile: return openAudioFile(options.receiverArgument, input);
    case ReceiverKind::AlsaDevice: return openAlsaDevice(options.receiverArgument);
    case ReceiverKind::Gpio: return openGpioReceiver(options.receiverArgument);
    case ReceiverKind::Port: break;
  }
  return std::make_unique<ParallelPort>();  // acquired when decoding starts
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
std::string sourceName(const RunOptions& options) {
  switch (options.receiver) {
    case ReceiverKind::AudioFile: return audioFileChoice(options.receiverArgument, StandardInput::Free).name;
    case ReceiverKind::Script: return "script:" + options.receiverArgument;
    case ReceiverKind::AlsaDevice: return "alsa:" + options.receiverArgument;
    case ReceiverKind::Gpio: return "gpio:" + options.receiverArgument;
    case ReceiverKind::Port: break;
  }
  return "port";
}

// Decodes with no console: standard input left alone, calls shown on standard output.
int runUnattended(const RunOptions& options, PortReader& receiver, const CallLog::LogFile& logFile) {
  // Also ignores SIGPIPE: a vanished reader of the records shows as a write error.
  BreakRequest::installSignalHandlers();
  SystemClock clock;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  FdWriter records(STDOUT_FILENO);
  UnattendedRun run(receiver, files, clock, records, std::cerr);
  UnattendedSettings settings;
  settings.statusAddress = *options.statusAddress;
  settings.tagDelay = *options.tagDelay;
  settings.logFile = logFile;
  settings.pace = options.pace;
  settings.format = options.format.value_or(CallFormat::Dat);
  settings.source = CallSource{"1", sourceName(options)};
  return run.run(settings);
}

// Finds the calls in the recordings named on the command line, with no console.
int runDecode(const RunOptions& options) {
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  FdWriter output(STDOUT_FILENO);
  FdWriter errors(STDERR_FILENO);
  BatchProgress progress(errors, ::isatty(STDERR_FILENO) == 1 ? ProgressLine::Shown : ProgressLine::Hidden);
  const CallFormat format = options.format.value_or(CallFormat::Dat);
  std::unique_ptr<CallSink> sink;
  if (options.logFile) {
    sink = std::make_unique<LogSink>(files, CallLog::LogFile::named(*options.logFile), format);
  } else {
    sink = std::make_unique<StreamSink>(output, format, RecordLineEnd::AsInFile, std::cerr, "calls are lost");
  }
  BatchSettings settings;
  settings.recordings = options.recordings;
  settings.gapSeconds = options.gapSeconds.value_or(settings.gapSeconds);
  settings.start = options.start;
  return BatchDecode({sink.get()}, std::cerr, progress).run(settings);
}

}  // namespace

int main(int argc, char** argv) {
  fillClosedStandardDescriptors();  // before anything else is opened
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
    std::cerr << "tonalog: " << error->message << "\n" << usageLine();
    return kUsageStatus;
  }
  const RunOptions& options = std::get<RunOptions>(parsed);
  if (options.mode == RunMode::Decode) return runDecode(options);
  std::unique_ptr<PortReader> receiver;
  try {
    receiver = openReceiver(options);
  } catch (const ReceiverOpenError& error) {
    std::cerr << "tonalog: " << error.what() << "\n";
    return kUsageStatus;
  } catch (const GpioError& error) {
    std::cerr << "tonalog: " << error.what() << "\n";
    return kUsageStatus;
  }
  if (options.calibrate) {
    // The card is always read at an address; another receiver names one only when given.
    std::optional<float> address = options.calibrateAddress;
    if (options.receiver == ReceiverKind::Port && !address) address = Calibration::kDefaultAddress;
    return Calibration::run(*receiver, address, options.pace, std::chrono::seconds(2));
  }
  const CallLog::LogFile logFile =
      options.logFile ? CallLog::LogFile::named(*options.logFile) : CallLog::LogFile{};
  if (options.mode == RunMode::Unattended) return runUnattended(options, *receiver, logFile);
  ConsoleSession console(STDIN_FILENO, STDOUT_FILENO);
  SystemClock clock;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  PollWaiter waiter(console.keyboard(), *receiver);
  PassPacer pacer(waiter, options.pace);
  ProgramFlow flow(RunContext{console.screen(), console.keyboard(), console.lines(), clock, *receiver, files,
                              console.redirected(), &pacer},
                   logFile);
  const int status = flow.run();
  console.close();
  if (const std::string advice = receiver->failureAdvice(); !advice.empty()) std::cerr << advice << "\n";
  std::cerr << pacer.shortfallNote();
  return status;
}
