// Measures how many polling passes this machine makes in a second with the
// chosen receiver, unpaced, and tells what the pace means for the idle
// delay: the delay is a count of passes, a paced run makes a fixed number a
// second, and an unpaced one (`--pace max`) as many as the machine, the
// receiver and the terminal allow. The measurement runs the real polling
// pass (register read and keyboard poll, with a call open so the idle count
// is kept too) for about two seconds; a key on the keyboard stops it early,
// and so does a break (Alt+Ctrl+C, SIGINT, SIGTERM, SIGHUP), after which the
// terminal is given back and what was measured is reported all the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "decoder/PortReader.h"
#include "flow/PortSelector.h"

namespace tonalog::Calibration {

struct Measurement {
  std::uint64_t passes = 0;
  double seconds = 0;
  bool stoppedByKey = false;
  bool stoppedByBreak = false;
};

// The status address read when none is given: the port at 0x378, the menu's choice 2.
inline constexpr float kDefaultAddress = PortSelector::kMenuStatusAddresses[1];

// The printed report: the unpaced passes per second, what the pace (passes a
// second, 0 for none) means and whether this machine keeps it, the delays for
// 0.5, 1 and 2 seconds at the rate a run makes, and the longest delay that
// can tag a call (2^24 passes) in seconds. The status address is named when
// one was read.
std::string report(std::optional<float> statusAddress, const Measurement& measurement, std::uint32_t pace);

// Acquires the receiver (at `statusAddress`, or kDefaultAddress), measures for
// `duration`, and prints the report on standard output; returns the exit
// status (1 when the register cannot be read).
int run(PortReader& receiver, std::optional<float> statusAddress, std::uint32_t pace,
        std::chrono::milliseconds duration);

}  // namespace tonalog::Calibration
