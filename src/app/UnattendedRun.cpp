/*
 * Runs the decoder with no one at the console. The receivers must be acquired and every log
 * checked before anything is announced; only then does run print the start line, tell the service
 * manager it is ready, and hand over to decode. decode builds one LineDecoding per configured line
 * on top of the keepers' lines, so every read passes through ReceiverKeeper, and drives them all
 * in one LineLoop gated by the pacer plus watchdog keep-alives. Failures from a pass come back
 * through Decoding, which decides whether a lost receiver leaves the others going. decode turns
 * the outcome into the exit status.
 */
#include "app/UnattendedRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>

#include "base/NumberText.h"
#include "calls/LineLoop.h"
#include "calls/LogSink.h"
#include "calls/PollWaiter.h"
#include "calls/SequenceTagger.h"
#include "calls/StreamSink.h"
#include "base/BreakRequest.h"
#include "base/MessageText.h"
#include "console/Display.h"
#include "console/KeyboardInput.h"
#include "base/RunTimeError.h"
#include "console/ScreenModel.h"
#include "console/ScreenWriter.h"
#include "decoder/StatusPoller.h"

namespace tonalog {

namespace {

// Before every pass: the pacer's wait, then the watchdog's keep-alive when
// it is due. Passes counted rather than run are counted no further than the
// next keep-alive, so a loop asleep through a quiet line still says it
// turns. (A break ends such a sleep at once: the wait watches the break's
// descriptor too.)
class WatchdogGate final : public PassGate {
 public:
  WatchdogGate(PassPacer& pacer, ServiceNotifier& service) : pacer_(pacer), service_(service) {}
  void pace() override {
    pacer_.pace();
    keepAlive();
  }
  std::uint64_t waitQuietly(std::uint64_t most) override {
    // Without a watchdog (interval zero), most passes through unchanged.
    if (const std::chrono::nanoseconds interval = service_.keepAliveInterval(); interval.count() > 0) {
      const auto passes = static_cast<std::uint64_t>(std::chrono::duration<double>(interval).count() *
                                                     pacer_.passesPerSecond());
      // The cap is the keep-alive interval in passes at the pacer's rate: 10 s at 20000 passes a
      // second allows at most 200000. An interval shorter than one pass still allows 1, so the cap
      // itself never drops to zero.
      most = std::min(most, std::max<std::uint64_t>(passes, 1));
    }
    const std::uint64_t counted = pacer_.waitQuietly(most);
    keepAlive();
    return counted;
  }

 private:
  void keepAlive() { service_.keepAlive(std::chrono::steady_clock::now().time_since_epoch()); }

  PassPacer& pacer_;
  ServiceNotifier& service_;
};

// A number as the start line shows it: 20000, 0.5.
std::string startLineNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The lines of receiver `receiver`.
std::size_t linesOf(const UnattendedSettings& settings, std::size_t receiver) {
  return static_cast<std::size_t>(
      std::count_if(settings.lines.begin(), settings.lines.end(),
                    [&](const UnattendedLine& l) { return l.receiver == receiver; }));
}

// The current directory, for the start line; empty when it cannot be told.
std::string currentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

int UnattendedRun::run(const UnattendedSettings& settings) {
  const std::optional<std::uint16_t> port = acquireReceivers(settings.statusAddress);
  if (!port) return kFailedStatus;
  for (const UnattendedLine& line : settings.lines) {
    // Every line's log is tried before the start line, so a run that cannot write one of its logs
    // says so before claiming to listen.
    if (!checkLog(line.logFile)) return kFailedStatus;
  }
  const std::string start = startLine(settings, *port, currentFolder());
  // Each line of the start text gets its own "tonalog: " prefix. find returning npos is clamped to
  // size(), so "a\nb" yields "a" then "b", and the loop ends with from at size() + 1.
  for (std::size_t from = 0; from < start.size();) {
    const std::size_t end = std::min(start.find('\n', from), start.size());
    messages_ << "tonalog: " << start.substr(from, end - from) << "\n";
    from = end + 1;
  }
  messages_ << std::flush;
  service_.ready(start.substr(0, start.find('\n')));
  const int status = decode(*port, settings);
  // kStoppedStatus reads as a stop; any other status has already been explained on standard error.
  service_.stopping(status == kStoppedStatus ? "stopped" : "ended by a failure (see the log's messages)");
  return status;
}

namespace {

// A log's name as the start line gives it: with the folder it is in, when named without one.
std::string logPlace(const CallLog::LogFile& logFile, const std::string& folder) {
  std::string log = logFile.title();
  // A log titled DTMF.DAT, run from /srv, reads "DTMF.DAT in /srv". An absolute name, or a folder
  // that could not be told, leaves the title as it is.
  if (!log.starts_with('/') && !folder.empty()) log += " in " + folder;
  return log;
}

}  // namespace

std::string UnattendedRun::startLine(const UnattendedSettings& settings, std::uint16_t port,
                                     const std::string& folder) {
  const auto receiverTitle = [&](std::size_t index) {
    const std::string& receiver = settings.receivers[index];
    return receiver == "port" ? "the card at port " + NumberText::hexText(port) : receiver;
  };
  const std::string passes = startLineNumber(settings.tagDelay);
  std::string idle;
  // For tagDelay 40000 at 20000 passes a second: given in seconds it reads "2 s of silence (40000
  // idle passes)"; given as passes it reads "40000 idle passes (2 s)"; unpaced it has no seconds,
  // since a pass then has no fixed length.
  if (settings.gapSeconds) {
    idle = startLineNumber(*settings.gapSeconds) + " s of silence (" + passes + " idle passes)";
  } else if (settings.pace != PassPacer::kUnpaced) {
    idle = passes + " idle passes (" +
           startLineNumber(static_cast<double>(settings.tagDelay) / settings.pace) + " s)";
  } else {
    idle = passes + " idle passes";
  }
  const std::string pace = settings.pace == PassPacer::kUnpaced
                               ? "unpaced (--pace max: a pass lasts what the machine takes)"
                               : startLineNumber(settings.pace) + " passes a second";
  if (settings.lines.size() == 1) {
    const UnattendedLine& line = settings.lines.front();
    return "listening to " + receiverTitle(line.receiver) + " on line " + line.source.line + ", logging to " +
           logPlace(line.logFile, folder) + "; " + pace + ", a call ends after " + idle;
  }
  std::string text = "listening to " + std::to_string(settings.lines.size()) + " lines; " + pace +
                     ", a call ends after " + idle;
  for (const UnattendedLine& line : settings.lines) {
    text += "\nline " + line.source.line + ": " + receiverTitle(line.receiver);
    // The channel, counted from 1, is named only when its receiver feeds more than one line of the
    // run.
    if (linesOf(settings, line.receiver) > 1) text += " channel " + std::to_string(line.channel + 1);
    text += ", logging to " + logPlace(line.logFile, folder);
  }
  return text;
}

std::optional<std::uint16_t> UnattendedRun::acquireReceivers(float statusAddress) {
  const std::optional<std::uint16_t> port = StatusPoller::portNumber(statusAddress);
  for (ReceiverKeeper* keeper : receivers_) {
    PortReader& receiver = keeper->receiver();
    try {
      // Without a port number the first receiver fails before acquire is tried; the report still
      // uses that receiver's advice.
      if (!port) throw RunTimeError("Device unavailable", "at a status address with no port number");
      receiver.acquire(*port);
    } catch (const RunTimeError& error) {
      std::string advice = receiver.failureAdvice();
      if (advice.empty())
        advice =
            "The receiver cannot be read, so no call can be heard: check that it is there "
            "and that this user may use it, then start again.";
      fail(error.what(), error.place(), advice);
      return std::nullopt;
    }
  }
  return port;
}

bool UnattendedRun::checkLog(const CallLog::LogFile& logFile) {
  try {
    files_.openForAppend(logFile.name, CallLog::kFileNumber, logFile.lookup);
    files_.close({CallLog::kFileNumber});
  } catch (const RunTimeError& error) {
    fail(error.what(), error.place(),
         "Records cannot be appended to " + MessageText::escaped(logFile.title()) +
             ": check that its folder exists and that this "
             "user may create and write the file there, or name another file with --log.");
    return false;
  }
  return true;
}

// One line as the run decodes it: its own screen that nobody sees, its own
// register, call, log and tagger.
struct LineDecoding {
  // Members are built in declaration order, so model exists before screen, and poller, screen and
  // log exist before the tagger that takes them.
  LineDecoding(PortReader& receiver, std::uint16_t port, AppendFile& files, const UnattendedLine& line,
               CallSinks shared, KeyboardInput& keyboard, Clock& clock, PassGate& gate, Display& nobody)
      : screen(model, nobody),
        poller(receiver, port),
        log(files, line.logFile),
        tagger(poller, screen, keyboard, clock, withLog(shared), &gate) {
    tagger.setSource(line.source);
  }
  // The line's own log goes first, so each call reaches its log before standard output and the
  // extra sinks.
  CallSinks withLog(CallSinks shared) {
    shared.insert(shared.begin(), &log);
    return shared;
  }

  ScreenModel model;
  ScreenWriter screen;
  StatusPoller poller;
  LogSink log;
  SequenceTagger tagger;
  CallState call;
};

// What becomes of a line whose pass failed: a log that failed ends the run;
// a receiver that was lost ends a run of one line, and otherwise leaves the
// others going until none is left.
class UnattendedRun::Decoding final : public LineLoop::Failures {
 public:
  Decoding(UnattendedRun& run, const UnattendedSettings& settings,
           std::vector<std::unique_ptr<LineDecoding>>& lines)
      : run_(run), settings_(settings), lines_(lines), reported_(lines.size(), false) {}

  // This runs while the loop handles the pass's exception, and the bare throw statements rethrow
  // that exception, so it must be called only from inside a catch handler. Returning true keeps
  // the loop going.
  bool lineFailed(std::size_t index) override {
    failedLine = index;
    const UnattendedLine& setting = settings_.lines[index];
    ReceiverKeeper& keeper = *run_.receivers_[setting.receiver];
    LineDecoding& line = *lines_[index];
    // A line whose KeptLine has not marked itself lost failed in its log. Rethrowing lets the
    // error reach decode, which names the log through failedLine set above.
    if (!keeper.lineLost(setting.channel)) {
      throw;  // not the receiver: the log
    }
    // The open call is written before anything else, since its keys were heard before the loss.
    line.tagger.finishOpenCall(line.call);
    try {
      throw;
    } catch (const RunTimeError& error) {
      if (lines_.size() == 1) {
        status = run_.fail(
            error.what(), error.place(),
            "The receiver was lost while decoding (the device went away, or the program sending the "
            "audio ended). The call that was open has been written. Check the receiver; a service "
            "manager can start the run again.");
        return false;
      }
      // reported_ is never cleared, so each line's loss is said once per run, even if its receiver
      // comes back and is lost again.
      if (!reported_[index]) report(index, error, keeper);
    }
    // A lost line whose receiver is still being retried counts as left, so the loop goes on until
    // every keeper is gone.
    const bool left = std::any_of(run_.receivers_.begin(), run_.receivers_.end(),
                                  [](const ReceiverKeeper* k) { return !k->gone(); });
    if (left) return true;
    run_.messages_ << "tonalog: every line is gone, so the run ends\n" << std::flush;
    status = kFailedStatus;
    return false;
  }

  int status = kStoppedStatus;
  std::size_t failedLine = 0;

 private:
  void report(std::size_t index, const RunTimeError& error, const ReceiverKeeper& keeper) {
    reported_[index] = true;
    run_.messages_ << "tonalog: line " << settings_.lines[index].source.line << ": " << error.what() << " "
                   << MessageText::escaped(error.place())
                   << "; its open call is written, the other lines go on"
                   << (keeper.retried() ? " (the receiver is opened again in " +
                                              std::to_string(ReceiverKeeper::kFirstWait.count()) + " s)"
                                        : " (it cannot come back, so the line is gone)")
                   << "\n"
                   << std::flush;
  }

  UnattendedRun& run_;
  const UnattendedSettings& settings_;
  std::vector<std::unique_ptr<LineDecoding>>& lines_;
  std::vector<bool> reported_;
};

int UnattendedRun::decode(std::uint16_t port, const UnattendedSettings& settings) {
  NullDisplay nobody;
  ScreenModel keyboardModel;
  ScreenWriter keyboardScreen(keyboardModel, nobody);
  NoKeySource noKeys;
  KeyboardInput keyboard(noKeys, keyboardScreen, InputMode::Terminal);
  std::vector<PortReader*> registers;
  for (const UnattendedLine& line : settings.lines)
    registers.push_back(&receivers_[line.receiver]->line(line.channel));
  PollWaiter waiter(keyboard, registers);  // the lines' wake-ups end a wait
  PassPacer pacer(waiter, settings.pace);
  WatchdogGate gate(pacer, service_);
  StreamSink shown(records_, settings.format, RecordLineEnd::LineFeed, messages_,
                   "the records still go to the log");
  CallSinks shared{&shown};
  shared.insert(shared.end(), settings.extraSinks.begin(), settings.extraSinks.end());
  // Holding unique_ptr elements keeps each LineDecoding at one address while the vector grows.
  // This matters because looped, and the tagger's references to its siblings, point into it.
  std::vector<std::unique_ptr<LineDecoding>> lines;
  std::vector<LineLoop::Line> looped;
  for (std::size_t i = 0; i < settings.lines.size(); ++i) {
    lines.push_back(std::make_unique<LineDecoding>(*registers[i], port, files_, settings.lines[i], shared,
                                                   keyboard, clock_, gate, nobody));
    looped.push_back({&lines.back()->tagger, &lines.back()->call});
  }
  Decoding decoding(*this, settings, lines);
  LineLoop loop(looped, gate, keyboard, decoding);
  // The nested try lets a log failure raised while finishing calls after a break reach the same
  // report as one raised during the loop.
  const int status = [&] {
    try {
      try {
        loop.run(settings.tagDelay);  // returns only when every line is gone, or on a key, which never comes
        return decoding.status;
      } catch (const BreakRequested&) {
        BreakRequest::clear();
        for (const std::unique_ptr<LineDecoding>& line : lines) {
          // failedLine is set before each finish so that a log failure names the line whose call
          // it was; &line - lines.data() is that line's index.
          decoding.failedLine = static_cast<std::size_t>(&line - lines.data());
          line->tagger.finishOpenCall(line->call);
        }
        return kStoppedStatus;
      }
    } catch (const RunTimeError& error) {
      const UnattendedLine& failed = settings.lines[decoding.failedLine];
      return fail(error.what(), error.place(),
                  "A record could not be appended to " + MessageText::escaped(failed.logFile.title()) +
                      ", so the call " + lines[decoding.failedLine]->call.storedKeys() +
                      " is not in it; the records before it are. Make room or mend the "
                      "permissions, then start again.");
    }
  }();
  // This is reached on every outcome, so standard output gets up to kLastEchoPatience to take what
  // it still holds.
  shown.finish(kLastEchoPatience);
  return status;
}

int UnattendedRun::fail(const std::string& message, const std::string& place, const std::string& advice) {
  messages_ << "tonalog: " << message << " " << MessageText::escaped(place) << "\n"
            << advice << "\n"
            << std::flush;
  return kFailedStatus;
}

}  // namespace tonalog
