// Where the calls of one recording go while recordings are decoded side by
// side: the outputs take calls in the order of the command line, so a
// recording's calls wait here until every recording before it has been
// written. The relay is then opened: what it kept goes out, and the calls
// after go straight through as they are found, so the recording at the head
// of the line (the only one when decoding on one job, or standard input
// followed in real time) shows its calls as they come.
//
// A recording decoded before the one ahead of it was heard to its end does
// not yet know when it began, when --start chains recordings. It is decoded
// from a stand-in start; opening the relay tells how far the true start lies
// from it, and every moment of each call (its start and end, each key's
// onset, and the stamps the record shows, taken at the moment the call was
// tagged) is moved by that much: exactly the call that decoding from the
// true start gives, as a recording's times are all counted from its start.
#pragma once

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "calls/CallSink.h"

namespace tonalog {

class CallRelay final : public CallSink {
 public:
  explicit CallRelay(CallSinks sinks) : sinks_(std::move(sinks)) {}

  // The recording's clock, read when each call is taken: the moment it was tagged.
  void setClock(Clock& clock) { clock_ = &clock; }
  // Keeps the call, or passes it on when the relay is open. A sink's failure
  // (a RunTimeError) comes back from here.
  void take(const Call& call) override;
  // Passes the kept calls on, moved by `shift`, and every later one as it
  // comes. Called by the thread that writes, which writes nothing else
  // meanwhile; a sink's failure comes back from here.
  void open(std::chrono::microseconds shift);

  // `call`, tagged at `tagged`, as it is when its recording began `shift` later.
  static Call shifted(Call call, Moment tagged, std::chrono::microseconds shift);

 private:
  // Passes one call on, moved by the shift.
  void pass(const Call& call, Moment tagged);

  CallSinks sinks_;
  Clock* clock_ = nullptr;
  std::mutex mutex_;
  bool open_ = false;
  std::chrono::microseconds shift_{0};
  std::vector<std::pair<Call, Moment>> kept_;  // each call with the moment it was tagged
};

}  // namespace tonalog
