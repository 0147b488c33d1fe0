#include "app/UnattendedRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/NumberText.h"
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

// The receiver as the run reads it: remembers whether a failure came from it
// rather than from the log.
class WatchedReceiver final : public PortReader {
 public:
  explicit WatchedReceiver(PortReader& receiver) : receiver_(receiver) {}
  std::uint8_t readPortByte(std::uint16_t port) override {
    try {
      return receiver_.readPortByte(port);
    } catch (const RunTimeError&) {
      failed_ = true;
      throw;
    }
  }
  // The quiet count of an idle loop rests on these: forwarded, not left at "never announced".
  int wakeDescriptor() const override { return receiver_.wakeDescriptor(); }
  void takeWake() override { receiver_.takeWake(); }
  bool changesAnnounced() const override { return receiver_.changesAnnounced(); }
  bool failed() const { return failed_; }

 private:
  PortReader& receiver_;
  bool failed_ = false;
};

// Before every pass: the pacer's wait, then the watchdog's keep-alive when it is due. A quiet wait
// (passes counted, not run) lasts no longer than the keep-alive's interval, so an idle run still
// tells the watchdog it is alive.
class WatchdogGate final : public PassGate {
 public:
  WatchdogGate(PassPacer& pacer, ServiceNotifier& service) : pacer_(pacer), service_(service) {}
  void pace() override {
    pacer_.pace();
    keepAlive();
  }
  std::uint64_t waitQuietly(std::uint64_t most) override {
    const std::chrono::nanoseconds interval = service_.keepAliveInterval();
    if (interval.count() > 0) {
      const auto passes =
          static_cast<std::uint64_t>(interval.count()) * pacer_.passesPerSecond() / 1'000'000'000;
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

// The current directory, for the start line; empty when it cannot be told.
std::string currentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

int UnattendedRun::run(const UnattendedSettings& settings) {
  const std::optional<std::uint16_t> port = acquireReceiver(settings.statusAddress);
  if (!port) return kFailedStatus;
  if (!checkLog(settings.logFile)) return kFailedStatus;
  const std::string start = startLine(settings, *port, currentFolder());
  messages_ << "tonalog: " << start << "\n" << std::flush;
  service_.ready(start);
  const int status = decode(*port, settings);
  service_.stopping(status == kStoppedStatus ? "stopped" : "ended by a failure (see the log's messages)");
  return status;
}

std::string UnattendedRun::startLine(const UnattendedSettings& settings, std::uint16_t port,
                                     const std::string& folder) {
  const std::string receiver =
      settings.receiver == "port" ? "the card at port " + NumberText::hexText(port) : settings.receiver;
  std::string log = settings.logFile.title();
  if (!log.starts_with('/') && !folder.empty()) log += " in " + folder;
  const std::string passes = startLineNumber(settings.tagDelay);
  std::string idle;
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
  return "listening to " + receiver + " on line " + settings.source.line + ", logging to " + log + "; " +
         pace + ", a call ends after " + idle;
}

std::optional<std::uint16_t> UnattendedRun::acquireReceiver(float statusAddress) {
  const std::optional<std::uint16_t> port = StatusPoller::portNumber(statusAddress);
  try {
    if (!port) throw RunTimeError("Device unavailable", "at a status address with no port number");
    receiver_.acquire(*port);
  } catch (const RunTimeError& error) {
    std::string advice = receiver_.failureAdvice();
    if (advice.empty())
      advice =
          "The receiver cannot be read, so no call can be heard: check that it is there "
          "and that this user may use it, then start again.";
    fail(error.what(), error.place(), advice);
    return std::nullopt;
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

int UnattendedRun::decode(std::uint16_t port, const UnattendedSettings& settings) {
  ScreenModel model;
  NullDisplay nobody;
  ScreenWriter screen(model, nobody);
  NoKeySource noKeys;
  KeyboardInput keyboard(noKeys, screen, InputMode::Terminal);
  WatchedReceiver receiver(receiver_);
  StatusPoller poller(receiver, port);
  PollWaiter waiter(keyboard, receiver_);  // the real receiver: its wake-ups end a wait
  PassPacer pacer(waiter, settings.pace);
  WatchdogGate gate(pacer, service_);
  LogSink log(files_, settings.logFile);
  StreamSink shown(records_, settings.format, RecordLineEnd::LineFeed, messages_,
                   "the records still go to the log");
  CallSinks sinks{&log, &shown};
  sinks.insert(sinks.end(), settings.extraSinks.begin(), settings.extraSinks.end());
  SequenceTagger tagger(poller, screen, keyboard, clock_, sinks, &gate);
  tagger.setSource(settings.source);
  CallState call;
  const int status = [&] {
    try {
      try {
        tagger.run(call, settings.tagDelay);  // returns only on a key, which never comes
      } catch (const BreakRequested&) {
        BreakRequest::clear();
        tagger.finishOpenCall(call);
        return kStoppedStatus;
      } catch (const RunTimeError& error) {
        if (!receiver.failed()) throw;
        tagger.finishOpenCall(call);
        return fail(error.what(), error.place(),
                    "The receiver was lost while decoding (the device went away, or the program sending the "
                    "audio ended). The call that was open has been written. Check the receiver; a service "
                    "manager can start the run again.");
      }
    } catch (const RunTimeError& error) {
      return fail(error.what(), error.place(),
                  "A record could not be appended to " + MessageText::escaped(settings.logFile.title()) +
                      ", so the call " + call.storedKeys() +
                      " is not in it; the records before it are. Make room or mend the "
                      "permissions, then start again.");
    }
    return kStoppedStatus;
  }();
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
