#include "calls/SequenceTagger.h"

#include "calls/CallLog.h"
#include "calls/DigitCollector.h"
#include "base/ClockText.h"

namespace tonalog {

void SequenceTagger::run(CallState& call, float tagDelay) {
  call.idleCount = 0;
  do {
    pace();
  } while (pollingPass(call, tagDelay));
}

bool SequenceTagger::pollingPass(CallState& call, float tagDelay) {
  const float statusByte = poller_.readStatusByte();
  if (keyWaiting()) return false;
  const float strobeBit = static_cast<float>(static_cast<int>(statusByte) & 128);
  if (call.sequenceOpen == 1) call.idleCount = call.idleCount + 1;
  // The tag test comes before a new key is handled, so a call whose count
  // completes in the pass of the next tone is tagged first.
  if (call.idleCount == tagDelay && call.sequenceOpen == 1) tagSequence(call);
  if (strobeBit == kNoTone) return true;
  DigitCollector::addKey(KeyTable::lookUp(statusByte), call, screen_);
  call.idleCount = 0;
  const ReleaseResult released = poller_.waitForRelease([this] { return keyWaiting(); }, [this] { pace(); });
  if (released == ReleaseResult::Stopped) return false;
  call.idleCount = 0;
  return true;
}

void SequenceTagger::tagSequence(CallState& call) {
  taggingUnderWay_ = true;
  screen_.tabTo(30);
  screen_.printText(ClockText::timeText(clock_));
  screen_.tabTo(50);
  screen_.printLine(ClockText::dateText(clock_));
  const std::string record =
      CallLog::writeRecord(call.digitSlots, call.digitCount, files_, clock_, output_.file);
  if (output_.written) output_.written(record);
  call.digitCount = 0;
  call.sequenceOpen = 0;
  call.longDistance = 0;
  call.callsLogged = call.callsLogged + 1;
  taggingUnderWay_ = false;
}

void SequenceTagger::finishOpenCall(CallState& call) {
  if (call.sequenceOpen == 1 && !taggingUnderWay_) tagSequence(call);
}

}  // namespace tonalog
