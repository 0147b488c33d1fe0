#include "calls/SequenceTagger.h"

#include <algorithm>
#include <cmath>

#include "base/FloatCount.h"
#include "calls/DigitCollector.h"
#include "decoder/KeyTable.h"

namespace tonalog {

namespace {

// The idle count goes no higher: adding 1 to 2^24 leaves it 2^24.
constexpr double kIdleCountLimit = kLongestFloatCount;

// Seconds from `from` to `to`.
double secondsBetween(Moment from, Moment to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

void SequenceTagger::run(CallState& call, float tagDelay) {
  start(call);
  do {
    countPassesWhileQuiet(call, tagDelay);
    pace();
  } while (pollingPass(call, tagDelay));
}

void SequenceTagger::start(CallState& call) {
  if (!sourceStart_) sourceStart_ = clock_.now();
  call.idleCount = 0;
}

void SequenceTagger::countPassesWhileQuiet(CallState& call, float tagDelay) {
  if (pacer_ == nullptr || !poller_.changesAnnounced() || !keyboard_.settled()) return;
  const std::uint64_t most = countQuietPasses(call, tagDelay, kUnbounded, Counting::Dry);
  if (most == 0) return;
  screen_.display().present(screen_.model());  // what the last pass wrote is shown before the sleep
  countQuietPasses(call, tagDelay, pacer_->waitQuietly(most));
}

bool SequenceTagger::pollingPass(CallState& call, float tagDelay) {
  const float statusByte = poller_.readStatusByte();
  if (keyWaiting()) return false;
  if (!countAndHear(call, tagDelay, statusByte)) return true;
  const ReleaseResult released = poller_.waitForRelease([this] { return keyWaiting(); }, [this] { pace(); });
  endTone(call);
  if (released == ReleaseResult::Stopped) return false;
  call.idleCount = 0;
  return true;
}

void SequenceTagger::linePass(CallState& call, float tagDelay) {
  if (!toneHeld_) {
    toneHeld_ = countAndHear(call, tagDelay, poller_.readStatusByte());
    return;
  }
  // One pass of the wait for the tone to end, as pollingPass waits in its passes.
  if ((static_cast<int>(poller_.readStatusByte()) & kStrobeMask) == 0) return;
  toneHeld_ = false;
  endTone(call);
  call.idleCount = 0;
}

bool SequenceTagger::countAndHear(CallState& call, float tagDelay, float statusByte) {
  const float strobeBit = static_cast<float>(static_cast<int>(statusByte) & static_cast<int>(kStrobeMask));
  if (call.sequenceOpen == 1) call.idleCount = call.idleCount + 1;
  // The tag test comes before a new key is handled, so a call whose count
  // completes in the pass of the next tone is tagged first.
  if (call.idleCount == tagDelay && call.sequenceOpen == 1) tagSequence(call);
  if (strobeBit == kNoTone) return false;
  const KeyRow& row = KeyTable::lookUp(statusByte);
  DigitCollector::addKey(row, call, screen_);
  hearKey(call, row.shownChar);
  call.idleCount = 0;
  return true;
}

std::uint64_t SequenceTagger::countQuietPasses(CallState& call, float tagDelay, std::uint64_t passes,
                                               Counting counting) const {
  // Nothing counts without a call, nor while a key's tone is held.
  if (call.sequenceOpen != 1 || toneHeld_) return passes;
  const double idle = call.idleCount;
  const double delay = tagDelay;
  // A whole delay still ahead is reached by counting; the pass that reaches it must run.
  if (delay == std::floor(delay) && delay > idle && delay <= kIdleCountLimit)
    passes = std::min<std::uint64_t>(passes, static_cast<std::uint64_t>(delay - idle - 1));
  if (counting == Counting::Dry) return passes;
  call.idleCount = static_cast<float>(std::min(idle + static_cast<double>(passes), kIdleCountLimit));
  return passes;
}

void SequenceTagger::hearKey(CallState& call, char key) {
  const Moment now = clock_.now();
  if (!sourceStart_) sourceStart_ = now;
  call.heard.push_back(HeardKey{key, now, secondsBetween(*sourceStart_, now), 0, std::nullopt});
}

void SequenceTagger::endTone(CallState& call) {
  if (call.heard.empty()) return;
  HeardKey& key = call.heard.back();
  key.duration = secondsBetween(key.onset, clock_.now());
}

Call SequenceTagger::finishedCall(const CallState& call) {
  Call finished{source_, call.heard, call.storedKeys(), {}, {}, {}, {}};
  // Two readings of the clock, in the order the screen and then the record
  // are written, as each shows its own time.
  finished.shown.time = clock_.timeOfDay();
  finished.shown.date = clock_.date();
  finished.recorded.time = clock_.timeOfDay();
  finished.recorded.date = clock_.date();
  const Moment now = clock_.now();
  finished.start = finished.keys.empty() ? now : finished.keys.front().onset;
  finished.end =
      finished.keys.empty()
          ? now
          : finished.keys.back().onset + std::chrono::round<std::chrono::microseconds>(
                                             std::chrono::duration<double>(finished.keys.back().duration));
  return finished;
}

void SequenceTagger::tagSequence(CallState& call) {
  taggingUnderWay_ = true;
  const Call finished = finishedCall(call);
  for (CallSink* sink : sinks_) sink->take(finished);
  call.digitCount = 0;
  call.sequenceOpen = 0;
  call.longDistance = 0;
  call.callsLogged = call.callsLogged + 1;
  call.heard.clear();
  taggingUnderWay_ = false;
}

void SequenceTagger::finishOpenCall(CallState& call) {
  if (call.sequenceOpen == 1 && !taggingUnderWay_) tagSequence(call);
}

}  // namespace tonalog
