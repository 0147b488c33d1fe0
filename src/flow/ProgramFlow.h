// One run of the program, from the first screen to the last.
//
// The flow creates the one ProgramState, runs each phase once in a fixed
// order, and ends the run: normally after the exit summary, or through the
// failure sequence when a run-time error or the user's break stops it
// wherever it stands. The screens are the same either way; only the exit
// status tells them apart for a script or a service manager: 0 for a run
// that ended as the user asked (the summary, declined terms, a break), 1 for
// one that a failure ended (the card not there, a log that cannot be
// written, a receiver lost).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "calls/CallLog.h"
#include "base/AppendFile.h"
#include "base/Clock.h"
#include "console/KeyboardInput.h"
#include "console/LineInput.h"
#include "console/ScreenWriter.h"
#include "calls/SequenceTagger.h"
#include "decoder/PortReader.h"
#include "calls/PassPacer.h"
#include "flow/ProgramState.h"

namespace tonalog {

// The console services and devices one run works with.
struct RunContext {
  ScreenWriter& screen;
  KeyboardInput& keyboard;
  LineInput& lines;
  Clock& clock;
  PortReader& receiver;
  AppendFile& files;
  bool consoleRedirected;      // standard input or output is not a terminal
  PassPacer* pacer = nullptr;  // paces the decoder loop; none: as fast as the machine allows
  CallSinks extraSinks = {};   // take each call after the screen and the log (a broker, the journal)
};

// Whether the end of a run waits for a key so the user can read the last
// screen: after a failure or a break from the console, yes; after a break
// from outside (SIGTERM, SIGHUP), where nobody may be at the keyboard, no.
enum class ClosingWait : std::uint8_t { ForAKey, None };

class ProgramFlow {
 public:
  // Logs the calls to `logFile`: DTMF.DAT unless the user named another file.
  explicit ProgramFlow(RunContext context, CallLog::LogFile logFile = {})
      : context_(context), logFile_(std::move(logFile)) {}

  static constexpr int kEndedStatus = 0;
  static constexpr int kFailedStatus = 1;

  // Runs the whole sequence and returns the exit status.
  int run();

  // Runs `phases` on a fresh ProgramState, ending through the failure
  // sequence when a run-time error or a break stops them; returns the exit
  // status.
  int runGuarded(const std::function<void(ProgramState&)>& phases);

  // Draws the exit summary with the count of calls logged in this run.
  void showExitSummary(const ProgramState& state);

 private:
  void runPhases(ProgramState& state);
  void decode(SequenceTagger& tagger, ProgramState& state);
  std::uint16_t acquireReceiver(float statusAddress);
  void endWithFailure(const std::string& message, const std::string& place);
  void endWithBreak();
  void closeAndWait(ClosingWait wait);
  void closeFiles();

  RunContext context_;
  CallLog::LogFile logFile_;
};

}  // namespace tonalog
