// A run with nobody at the console, for a service manager or a pipe from a
// radio: no pages, no menu, no delay entry. The port (for the card) and the
// idle time come from the command line, and choosing this way in accepts the
// terms the pages show.
//
// Before decoding starts the receiver is acquired and the log file is opened
// for appending and closed again (nothing written; a missing file is created
// empty), so a run that cannot work ends at once rather than at its first
// call. Then one line on standard error says what the run does (the
// receiver, the line, the log, the pace and the idle time), and a service
// manager hears that the run is ready, then at every watchdog interval that
// the loop still turns. Decoding is the dialogue's decoder loop, unchanged, on a screen that
// nobody sees and a keyboard that never has a key; it runs until a signal
// raises the break. The call still open then is written as if its delay had
// run out, and the run ends with status 0. Each call, once its record is in
// the log, is shown on standard output in the chosen format (by default the
// record's layout with a plain line feed for each CR LF), so a journal, a
// script or `tail -f` sees it as it comes. A reader of standard output that
// stalls never holds the run up: the calls it has no room for are left out
// of standard output (never out of the log), and said on standard error.
//
// A receiver that cannot be acquired or is lost, or a log that cannot be
// written, ends the run with status 1 and a message on standard error that
// says which and what to do. When the receiver is lost the open call is
// written first, since its keys were heard; when the log fails, the message
// shows the call that could not be written.
//
// A run may hear several lines (the channels of one source, several
// receivers), each with its own label, call, log and screen, all in the one
// paced loop (LineLoop). The start line then says how many, followed by a
// line for each. A line whose receiver is lost is reported with its label,
// its open call written, and the other lines go on; the receiver is kept
// going as ReceiverKeeper says, and the run ends with status 1 once every
// line is gone. A run of one line ends at its receiver's loss, as above.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ReceiverKeeper.h"
#include "calls/CallFormat.h"
#include "calls/CallLog.h"
#include "calls/CallSink.h"
#include "calls/CallState.h"
#include "calls/PassPacer.h"
#include "base/AppendFile.h"
#include "base/Clock.h"
#include "base/FdWriter.h"
#include "base/ServiceNotifier.h"

namespace tonalog {

// One line of the run.
struct UnattendedLine {
  std::size_t receiver = 0;  // its receiver, in UnattendedSettings::receivers
  std::size_t channel = 0;   // its line of that receiver, from 0
  CallSource source;         // its label and the receiver, as calls name them
  CallLog::LogFile logFile;  // its log
};

struct UnattendedSettings {
  float statusAddress = 0;           // as the port menu or the custom entry gives it
  float tagDelay = 0;                // idle polling passes before a call is tagged
  std::optional<double> gapSeconds;  // the time those passes stand for, when given in seconds
  // Each receiver as the command line names it: "audio:-,raw,rate=22050"; "port".
  std::vector<std::string> receivers;
  std::vector<UnattendedLine> lines;             // in the order the loop polls them
  std::uint32_t pace = PassPacer::kDefaultPace;  // polling passes a second; kUnpaced for no pace
  CallFormat format = CallFormat::Dat;           // of the calls on standard output
  CallSinks extraSinks;                          // take each call after the log and standard output
};

class UnattendedRun {
 public:
  static constexpr int kStoppedStatus = 0;
  static constexpr int kFailedStatus = 1;
  // How long the end of a run waits for a slow reader of standard output,
  // which must never keep a stop from ending the run within a second.
  static constexpr std::chrono::milliseconds kLastEchoPatience{500};

  // `receivers` as the settings list them; `records` receives the echo of
  // each record; `messages` (standard error) everything else; `service` the
  // notices for a service manager.
  UnattendedRun(std::vector<ReceiverKeeper*> receivers, AppendFile& files, Clock& clock, FdWriter& records,
                std::ostream& messages, ServiceNotifier& service)
      : receivers_(std::move(receivers)),
        files_(files),
        clock_(clock),
        records_(records),
        messages_(messages),
        service_(service) {}

  // Acquires, checks, decodes until a break; returns the exit status.
  int run(const UnattendedSettings& settings);

  // The start line (without "tonalog: "): "listening to RECEIVER on line 1,
  // logging to FILE; PACE, a call ends after ...", or for several lines
  // "listening to N lines; PACE, ..." and a line for each, "line LABEL:
  // RECEIVER, logging to FILE". `folder` is the current directory, for a log
  // named without one.
  static std::string startLine(const UnattendedSettings& settings, std::uint16_t port,
                               const std::string& folder);

 private:
  class Decoding;

  // Makes the registers readable; the port number, or nothing after reporting why not.
  std::optional<std::uint16_t> acquireReceivers(float statusAddress);
  // Opens the log for appending and closes it again; false after reporting why it cannot be written.
  bool checkLog(const CallLog::LogFile& logFile);
  // Runs the decoder loop until a break or a failure; the exit status.
  int decode(std::uint16_t port, const UnattendedSettings& settings);
  // Reports a failure: its message and place, then what it means and what to do.
  int fail(const std::string& message, const std::string& place, const std::string& advice);

  std::vector<ReceiverKeeper*> receivers_;
  AppendFile& files_;
  Clock& clock_;
  FdWriter& records_;
  std::ostream& messages_;
  ServiceNotifier& service_;
};

}  // namespace tonalog
