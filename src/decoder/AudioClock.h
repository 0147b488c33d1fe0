// The listening thread's time: when the next block of a recording is due
// (so that a file plays in real time, as a live line would), and the sleep
// until then. Tests put a clock of their own here and move it by hand, so
// the receiver's timeline runs without real time passing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tonalog {

class AudioClock {
 public:
  virtual ~AudioClock() = default;
  // Monotonic time from an arbitrary origin.
  virtual std::chrono::nanoseconds now() = 0;
  // Sleeps until `when`; false, at once or early, once interrupt() has been called.
  virtual bool sleepUntil(std::chrono::nanoseconds when) = 0;
  // Ends the current and every later sleep: the listening thread is stopping.
  virtual void interrupt() = 0;
};

// The machine's steady clock; sleeps on a condition variable so that a stop wakes it.
class SteadyAudioClock final : public AudioClock {
 public:
  std::chrono::nanoseconds now() override;
  bool sleepUntil(std::chrono::nanoseconds when) override;
  void interrupt() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

}  // namespace tonalog
