// Measures how many polling passes this machine makes in a second at a given
// status address, so a user can choose the idle delay by time: the delay is
// a count of passes, and how long a pass takes depends on the machine, the
// receiver and the terminal. The measurement runs the real polling pass
// (register read and keyboard poll, with a call open so the idle count is
// kept too) for about two seconds; a key on the keyboard stops it early, and
// so does a break (Alt+Ctrl+C, SIGINT, SIGTERM, SIGHUP), after which the
// terminal is given back and what was measured is reported all the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "decoder/PortReader.h"

namespace tonalog::Calibration {

struct Measurement {
  std::uint64_t passes = 0;
  double seconds = 0;
  bool stoppedByKey = false;
  bool stoppedByBreak = false;
};

// The printed report: passes per second, the delays for 0.5, 1 and 2 seconds,
// and the longest delay that can tag a call (2^24 passes) in seconds.
std::string report(float statusAddress, const Measurement& measurement);

// Acquires the receiver, measures for `duration`, and prints the report on
// standard output; returns the exit status (1 when the register cannot be read).
int run(PortReader& receiver, float statusAddress, std::chrono::milliseconds duration);

}  // namespace tonalog::Calibration
