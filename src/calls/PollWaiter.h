// The pacer's clock and waits on this machine: CLOCK_MONOTONIC, and ppoll()
// on the keyboard's descriptor, the receiver's wake descriptor and the break
// request's, so that a key press, a new tone or a break ends a wait at once
// (also a break whose signal came just before the wait began). A keyboard whose input has
// ended has no descriptor any more (an input at its end reads as ready for
// ever, which would turn every wait into a busy loop), and a receiver that
// cannot signal has none: the wait is then a plain sleep. A run of several
// lines waits on the wake descriptors of all of them (lines of one source
// share theirs).
#pragma once

#include <poll.h>

#include <vector>

#include "console/KeyboardInput.h"
#include "decoder/PortReader.h"
#include "calls/PassPacer.h"

namespace tonalog {

class PollWaiter final : public PaceWaiter {
 public:
  PollWaiter(KeyboardInput& keyboard, PortReader& receiver) : keyboard_(keyboard), receivers_{&receiver} {}
  PollWaiter(KeyboardInput& keyboard, std::vector<PortReader*> receivers)
      : keyboard_(keyboard), receivers_(std::move(receivers)) {}

  std::chrono::nanoseconds now() override;
  bool waitUntil(std::chrono::nanoseconds deadline) override;
  void sleepUntil(std::chrono::nanoseconds deadline) override;

 private:
  KeyboardInput& keyboard_;
  std::vector<PortReader*> receivers_;
  std::vector<pollfd> watched_;
  std::vector<PortReader*> woken_;  // the receiver of each watched descriptor after the keyboard's
};

}  // namespace tonalog
