#include "calls/PollWaiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "base/BreakRequest.h"

namespace tonalog {

namespace {

timespec toTimespec(std::chrono::nanoseconds t) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((t - seconds).count())};
}

}  // namespace

std::chrono::nanoseconds PollWaiter::now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

bool PollWaiter::waitUntil(std::chrono::nanoseconds deadline) {
  const std::chrono::nanoseconds left = deadline - now();
  if (left.count() <= 0) return false;
  watched_.clear();
  woken_.clear();
  if (const int fd = keyboard_.pollDescriptor(); fd >= 0) watched_.push_back(pollfd{fd, POLLIN, 0});
  // A break raised after the loop last looked for one ends the wait too.
  if (const int fd = BreakRequest::wakeDescriptor(); fd >= 0) watched_.push_back(pollfd{fd, POLLIN, 0});
  const std::size_t firstWake = watched_.size();
  for (PortReader* receiver : receivers_) {
    const int fd = receiver->wakeDescriptor();
    // The lines of one source share a descriptor and come one after another: most repeat the last.
    if (fd < 0 || (watched_.size() > firstWake && watched_.back().fd == fd)) continue;
    if (std::any_of(watched_.begin() + static_cast<std::ptrdiff_t>(firstWake), watched_.end(),
                    [fd](const pollfd& w) { return w.fd == fd; }))
      continue;
    watched_.push_back(pollfd{fd, POLLIN, 0});
    woken_.push_back(receiver);
  }
  const timespec timeout = toTimespec(left);
  const int ready = ppoll(watched_.data(), watched_.size(), &timeout, nullptr);
  if (ready == 0) return false;
  for (std::size_t i = 0; ready > 0 && i < woken_.size(); ++i) {
    if ((watched_[firstWake + i].revents & POLLIN) != 0) woken_[i]->takeWake();
  }
  return true;  // ready, or a signal: the pass looks at once
}

void PollWaiter::sleepUntil(std::chrono::nanoseconds deadline) {
  const timespec until = toTimespec(deadline);
  // A signal ends the sleep early; the pass that follows sees the break.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace tonalog
