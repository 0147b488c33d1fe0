#include "app/UnattendedRun.h"

#include "calls/LogSink.h"
#include "calls/PollWaiter.h"
#include "calls/SequenceTagger.h"
#include "calls/StreamSink.h"
#include "base/BreakRequest.h"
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
  bool failed() const { return failed_; }

 private:
  PortReader& receiver_;
  bool failed_ = false;
};

}  // namespace

int UnattendedRun::run(const UnattendedSettings& settings) {
  const std::optional<std::uint16_t> port = acquireReceiver(settings.statusAddress);
  if (!port) return kFailedStatus;
  if (!checkLog(settings.logFile)) return kFailedStatus;
  return decode(*port, settings);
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
         "Records cannot be appended to " + logFile.title() +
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
  LogSink log(files_, settings.logFile);
  StreamSink shown(records_, settings.format, RecordLineEnd::LineFeed, messages_,
                   "the records still go to the log");
  CallSinks sinks{&log, &shown};
  sinks.insert(sinks.end(), settings.extraSinks.begin(), settings.extraSinks.end());
  SequenceTagger tagger(poller, screen, keyboard, clock_, sinks, &pacer);
  tagger.setSource(settings.source);
  CallState call;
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
                "A record could not be appended to " + settings.logFile.title() + ", so the call " +
                    call.storedKeys() +
                    " is not in it; the records before it are. Make room or mend the "
                    "permissions, then start again.");
  }
  return kStoppedStatus;
}

int UnattendedRun::fail(const std::string& message, const std::string& place, const std::string& advice) {
  messages_ << "tonalog: " << message << " " << place << "\n" << advice << "\n" << std::flush;
  return kFailedStatus;
}

}  // namespace tonalog
