// The program's entry: reads the options, opens the receiver, sets up the
// console, runs the program flow, and gives the terminal back however the
// run ended.
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "console/ClockText.h"
#include "console/ConsoleSession.h"
#include "decoder/AudioOpen.h"
#include "decoder/ParallelPort.h"
#include "decoder/ScriptReceiver.h"
#include "flow/Calibration.h"
#include "flow/CommandLine.h"
#include "flow/ProgramFlow.h"

namespace {

using namespace tonalog;

constexpr int kUsageStatus = 2;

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
  switch (options.receiver) {
    case ReceiverKind::Script:
      return std::make_unique<ScriptReceiver>(ScriptReceiver::fromFile(options.receiverArgument));
    case ReceiverKind::AudioFile: return openAudioFile(options.receiverArgument);
    case ReceiverKind::AlsaDevice: return openAlsaDevice(options.receiverArgument);
    case ReceiverKind::Port: break;
  }
  return std::make_unique<ParallelPort>();  // acquired when decoding starts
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
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::cerr << "tonalog: " << error->message << "\n" << usageLine();
    return kUsageStatus;
  }
  const RunOptions& options = std::get<RunOptions>(parsed);
  std::unique_ptr<PortReader> receiver;
  try {
    receiver = openReceiver(options);
  } catch (const ReceiverOpenError& error) {
    std::cerr << "tonalog: " << error.what() << "\n";
    return kUsageStatus;
  }
  if (options.calibrateAddress) {
    return Calibration::run(*receiver, *options.calibrateAddress, std::chrono::seconds(2));
  }
  ConsoleSession console(STDIN_FILENO, STDOUT_FILENO);
  SystemClock clock;
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  ProgramFlow flow(RunContext{console.screen(), console.keyboard(), console.lines(), clock, *receiver, files,
                              console.redirected()});
  const int status = flow.run();
  console.close();
  if (const std::string advice = receiver->failureAdvice(); !advice.empty()) std::cerr << advice << "\n";
  return status;
}
