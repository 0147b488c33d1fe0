#include "flow/ProgramFlow.h"

#include <csignal>
#include <thread>

#include "base/BreakRequest.h"
#include "base/RunTimeError.h"
#include "calls/LogSink.h"
#include "calls/ScreenSink.h"
#include "calls/SequenceTagger.h"
#include "decoder/StatusPoller.h"
#include "flow/DelaySetup.h"
#include "flow/InfoPages.h"
#include "flow/PortSelector.h"

namespace tonalog {

int ProgramFlow::run() {
  return runGuarded([this](ProgramState& state) { runPhases(state); });
}

int ProgramFlow::runGuarded(const std::function<void(ProgramState&)>& phases) {
  ProgramState state;
  try {
    phases(state);
  } catch (const RunTimeError& error) {
    endWithFailure(error.what(), error.place());
    return kFailedStatus;
  } catch (const BreakRequested&) {
    endWithBreak();
  }
  return kEndedStatus;
}

void ProgramFlow::runPhases(ProgramState& state) {
  ScreenWriter& screen = context_.screen;
  KeyboardInput& keyboard = context_.keyboard;
  if (InfoPages::run(screen, keyboard) == Acceptance::Declined) return;
  state.statusAddress = PortSelector::run(screen, context_.lines);
  state.tagDelay = DelaySetup::run(screen, keyboard, context_.lines, context_.clock);
  // The call state starts clear, in this order, before the first pass.
  state.call.callsLogged = 0;
  state.call.sequenceOpen = 0;
  state.call.digitCount = 0;
  state.call.longDistance = 0;
  StatusPoller poller(context_.receiver, acquireReceiver(state.statusAddress));
  ScreenSink screenLine(screen);
  LogSink log(context_.files, logFile_);
  CallSinks sinks{&screenLine, &log};
  sinks.insert(sinks.end(), context_.extraSinks.begin(), context_.extraSinks.end());
  SequenceTagger tagger(poller, screen, keyboard, context_.clock, sinks, context_.pacer);
  decode(tagger, state);
  showExitSummary(state);
}

// Runs the decoder loop. However decoding ends (a key, a break, a failure of
// the receiver), the call still open is tagged and logged before the summary
// or the failure text: a number on the screen is a number in the file.
void ProgramFlow::decode(SequenceTagger& tagger, ProgramState& state) {
  try {
    tagger.run(state.call, state.tagDelay);
  } catch (const BreakRequested&) {
    tagger.finishOpenCall(state.call);
    throw;
  } catch (const RunTimeError&) {
    tagger.finishOpenCall(state.call);
    throw;
  }
  tagger.finishOpenCall(state.call);
}

// Makes the chosen register readable, once, before the first polling pass,
// and gives its port number.
std::uint16_t ProgramFlow::acquireReceiver(float statusAddress) {
  const std::optional<std::uint16_t> port = StatusPoller::portNumber(statusAddress);
  if (!port) throw RunTimeError("Device unavailable", "at a status address with no port number");
  context_.receiver.acquire(*port);
  return *port;
}

void ProgramFlow::showExitSummary(const ProgramState& state) {
  ScreenWriter& screen = context_.screen;
  screen.clearScreen();
  screen.printLine("");
  screen.printLine("Thank you for using our product!");
  screen.printLine("");
  screen.printText("You had");
  screen.printNumber(state.call.callsLogged);
  screen.printLine("Calls Logged to DTMF.DAT");
  screen.printLine("");
  screen.printLine("Open DTMF.DAT to view these numbers!");
  screen.printLine("");
  screen.printLine("GOODBYE FROM QUILLMARSH OF TARNWICK!");
  screen.printLine("");
  screen.printLine("TONALOG IS THE PROTECTED PROPERTY OF QUILLMARSH OF TARNWICK.");
  context_.screen.display().present(screen.model());
}

// The failure sequence: the message and where it arose, at the cursor.
void ProgramFlow::endWithFailure(const std::string& message, const std::string& place) {
  ScreenWriter& screen = context_.screen;
  screen.endLine();
  screen.printText(message + " " + place);
  screen.endLine();
  closeAndWait(ClosingWait::ForAKey);
}

// A break: the queue emptied, "*Break*" at the cursor, then the same ending.
// A break raised by SIGTERM, SIGHUP or another signal from outside, where
// nobody may be at the keyboard, does not wait for a key.
void ProgramFlow::endWithBreak() {
  const ClosingWait wait = BreakRequest::comesFromTheConsole() ? ClosingWait::ForAKey : ClosingWait::None;
  BreakRequest::clear();
  context_.keyboard.emptyQueue();
  for (char c : std::string_view("*Break*")) context_.screen.putChar(static_cast<std::uint8_t>(c));
  closeAndWait(wait);
}

// Closes what is open and, on a console nobody redirected, lets the user read
// the last screen before the program ends; not while the terminal is too
// small to show it (the size message stands there instead), where a run ends
// at once.
void ProgramFlow::closeAndWait(ClosingWait wait) {
  ScreenWriter& screen = context_.screen;
  closeFiles();
  if (wait == ClosingWait::ForAKey && !context_.consoleRedirected && screen.display().showsScreen()) {
    screen.endLine();
    screen.printText("Hit any key to return to system");
    screen.display().present(screen.model());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    context_.keyboard.emptyQueue();
    try {
      context_.keyboard.waitAnyKey();
    } catch (const BreakRequested&) {
      BreakRequest::clear();  // a second break while waiting just ends the run
    }
  }
  screen.display().present(screen.model());
}

// Closes every open file, keeping what was written. A file that fails even
// now is reported below the first message; the others are closed regardless.
void ProgramFlow::closeFiles() {
  try {
    context_.files.closeAll();
  } catch (const RunTimeError& error) {
    context_.screen.endLine();
    context_.screen.printText(std::string(error.what()) + " " + error.place());
  }
}

}  // namespace tonalog
