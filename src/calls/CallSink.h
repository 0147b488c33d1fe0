// Where finished calls go. Each destination (the decoder screen, a log file,
// standard output) is one implementation; the call loop hands every call it
// tags to its sinks in order, the log first among the outputs, so a call is
// on disk before it is shown anywhere else.
#pragma once

#include <vector>

#include "calls/Call.h"

namespace tonalog {

class CallSink {
 public:
  virtual ~CallSink() = default;
  // Takes a finished call; a failure that must end the run is a RunTimeError.
  virtual void take(const Call& call) = 0;
};

// The sinks of a run, in the order a call reaches them.
using CallSinks = std::vector<CallSink*>;

}  // namespace tonalog
