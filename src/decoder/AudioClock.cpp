/*
 * SteadyAudioClock sleeps on a condition variable until a deadline; interrupt sets a flag under
 * the mutex and wakes every sleeper, and nothing here clears it, so every later sleep returns
 * false at once.
 */
#include "decoder/AudioClock.h"

namespace tonalog {

std::chrono::nanoseconds SteadyAudioClock::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

bool SteadyAudioClock::sleepUntil(std::chrono::nanoseconds when) {
  const std::chrono::steady_clock::time_point deadline(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(when));
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, deadline, [this] { return interrupted_; });
  return !interrupted_;
}

void SteadyAudioClock::interrupt() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

}  // namespace tonalog
