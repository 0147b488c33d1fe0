/*
 * Holds each call, with the moment the clock gave when it was taken, until open() is called, then
 * hands the kept calls and every later one to each sink in order, their times moved by the shift.
 * take() and open() share the kept list, the open flag and the shift under one mutex.
 */
#include "batch/CallRelay.h"

#include "base/IsoTime.h"

namespace tonalog {

void CallRelay::take(const Call& call) {
  // Read before locking, so the tag is when the call came, not when the lock was won; with no
  // clock set it is a default Moment.
  const Moment tagged = clock_ != nullptr ? clock_->now() : Moment{};
  const std::lock_guard lock(mutex_);
  if (open_) {
    pass(call, tagged);
  } else {
    kept_.emplace_back(call, tagged);
  }
}

void CallRelay::open(std::chrono::microseconds shift) {
  const std::lock_guard lock(mutex_);
  open_ = true;
  shift_ = shift;
  // The mutex is held while sinks take the kept calls, so a call taken meanwhile waits and is
  // passed after them.
  std::vector<std::pair<Call, Moment>> kept = std::move(kept_);
  kept_.clear();
  for (const auto& [call, tagged] : kept) pass(call, tagged);
}

void CallRelay::pass(const Call& call, Moment tagged) {
  // A zero shift passes the call untouched, its own stamps kept.
  if (shift_ == std::chrono::microseconds::zero()) {
    for (CallSink* sink : sinks_) sink->take(call);
    return;
  }
  const Call moved = shifted(call, tagged, shift_);
  for (CallSink* sink : sinks_) sink->take(moved);
}

Call CallRelay::shifted(Call call, Moment tagged, std::chrono::microseconds shift) {
  // E.g. a shift of 3 s puts start, end and each onset 3 s later, and a call tagged at 10:00:00
  // shows 10:00:03.
  call.start += shift;
  call.end += shift;
  for (HeardKey& key : call.keys) key.onset += shift;
  // The recording's clock tells the same moment at both of the stamps' readings.
  const Moment stamped = tagged + shift;
  call.shown = Stamp{IsoTime::localTimeOfDay(stamped), IsoTime::localDate(stamped)};
  call.recorded = call.shown;
  return call;
}

}  // namespace tonalog
