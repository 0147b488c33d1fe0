// The program's entry: reads the options, opens the receiver, sets up the
// console (a terminal, or a transcript and a key file when redirected), runs
// the program flow, and gives the terminal back however the run ended.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/BreakRequest.h"
#include "console/ClockText.h"
#include "console/FdWriter.h"
#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "console/TerminalModes.h"
#include "console/TerminalRenderer.h"
#include "console/TranscriptDisplay.h"
#include "decoder/ScriptReceiver.h"
#include "flow/CommandLine.h"
#include "flow/ProgramFlow.h"

namespace {

using namespace tonalog;

constexpr int kUsageStatus = 2;

// Opens the chosen receiver before anything touches the screen.
std::unique_ptr<PortReader> openReceiver(const RunOptions& options) {
  if (options.receiver == ReceiverKind::Script) {
    return std::make_unique<ScriptReceiver>(ScriptReceiver::fromFile(options.receiverArgument));
  }
  throw ScriptError(
      "reading the receiver card on the parallel port is not supported yet; "
      "use --receiver script:FILE");
}

WindowSize terminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return WindowSize{};
  return WindowSize{size.ws_row, size.ws_col};
}

// Runs the program flow on the real console.
int runOnConsole(PortReader& receiver) {
  TerminalModes modes(STDIN_FILENO, STDOUT_FILENO);
  FdWriter out(STDOUT_FILENO);
  TerminalRenderer renderer(out, [] { return terminalSize(STDOUT_FILENO); });
  TranscriptDisplay transcript(out);
  Display& display = modes.outputIsTerminal() ? static_cast<Display&>(renderer) : transcript;

  std::signal(SIGPIPE, SIG_IGN);  // a vanished reader shows as a write error instead
  BreakRequest::installSignalHandlers();
  TerminalRenderer::installResizeHandler();
  modes.enter(TerminalRenderer::restoreSequence());
  if (modes.outputIsTerminal()) renderer.start();

  ScreenModel model;
  ScreenWriter screen(model, display);
  FdKeySource keys(STDIN_FILENO, modes.inputIsTerminal());
  KeyboardInput keyboard(keys, screen, modes.inputIsTerminal() ? InputMode::Terminal : InputMode::RedirectedLines);
  SystemClock clock;
  const bool redirected = !modes.inputIsTerminal() || !modes.outputIsTerminal();
  ProgramFlow flow(RunContext{screen, keyboard, clock, receiver, redirected});
  const int status = flow.run();
  display.present(model);
  renderer.finish();
  modes.restore();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLineResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::cout << helpText();
    return 0;
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::cerr << "tonalog: " << error->message << "\n" << usageLine();
    return kUsageStatus;
  }
  std::unique_ptr<PortReader> receiver;
  try {
    receiver = openReceiver(std::get<RunOptions>(parsed));
  } catch (const ScriptError& error) {
    std::cerr << "tonalog: " << error.what() << "\n";
    return kUsageStatus;
  }
  return runOnConsole(*receiver);
}
