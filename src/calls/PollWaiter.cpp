#include "calls/PollWaiter.h"

#include <poll.h>
#include <time.h>

#include <array>
#include <cstdint>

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
  std::array<pollfd, 2> watched{};
  nfds_t count = 0;
  const int wake = receiver_.wakeDescriptor();
  for (const int fd : {keyboard_.pollDescriptor(), wake}) {
    if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
  }
  const timespec timeout = toTimespec(left);
  const int ready = ppoll(watched.data(), count, &timeout, nullptr);
  if (ready == 0) return false;
  if (ready > 0 && wake >= 0 && (watched[count - 1].revents & POLLIN) != 0) receiver_.takeWake();
  return true;  // ready, or a signal: the pass looks at once
}

void PollWaiter::sleepUntil(std::chrono::nanoseconds deadline) {
  const timespec until = toTimespec(deadline);
  // A signal ends the sleep early; the pass that follows sees the break.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace tonalog
