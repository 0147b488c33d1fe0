// The pace of the decoder loop: a fixed number of polling passes a second,
// so that the user's delay, a count of passes, stands for a time (at the
// default pace 10,000 passes are one second on every machine).
//
// The schedule is the monotonic clock's: pass k is due at the first pass's
// time plus k periods. Passes run back to back while they are due, and the
// loop waits once it is ahead. A wait is cut short by a key on the keyboard
// or a new tone from the receiver, and the due pass then runs at once; so no
// key ever waits for the schedule. Waits are gathered into kWakeInterval's
// worth of passes (5 ms, 50 passes at the default pace), which keeps the
// wake-ups few and an idle loop's processor time around one percent of a
// core; a pass is never run before its time, and at most one wait after it,
// so a delay of 10,000 passes lasts one second to within 5 ms.
//
// After a stall (the process was not scheduled, the machine was suspended)
// the loop catches up by running the missed passes back to back, but at most
// one second's worth of them (kCatchUp): an idle count keeps following time
// under load, and a long stall cannot turn into minutes of catching up. The
// passes beyond the bound are dropped. Dropped passes are told apart by
// cause: a stall longer than the bound between two passes, or a machine
// whose passes are too slow for the pace, which the run reports at its end.
//
// Unpaced (pace 0, `--pace max`) the loop runs as fast as the machine allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tonalog {

// The clock the pacer keeps and the waits it makes: the machine's
// (PollWaiter) in a run, a fake one in tests.
class PaceWaiter {
 public:
  virtual ~PaceWaiter() = default;
  // The monotonic clock.
  virtual std::chrono::nanoseconds now() = 0;
  // Waits until `deadline`, or less when a key or a receiver event comes
  // first; true when the wait was cut short.
  virtual bool waitUntil(std::chrono::nanoseconds deadline) = 0;
  // Waits until `deadline`, whatever comes meanwhile.
  virtual void sleepUntil(std::chrono::nanoseconds deadline) = 0;
};

// What the decoder loop runs before every polling pass: the pacer's wait in
// a live run; in batch decoding, the skip over a tone's held samples.
class PassGate {
 public:
  virtual ~PassGate() = default;
  // Returns when the next pass is due.
  virtual void pace() = 0;
  // Waits while no pass can see anything new, at most until `most` passes
  // have fallen due, and returns how many fell due before the next one: the
  // loop counts them instead of running them. A gate that cannot tell
  // returns 0 at once.
  virtual std::uint64_t waitQuietly(std::uint64_t most) {
    static_cast<void>(most);
    return 0;
  }
};

class PassPacer final : public PassGate {
 public:
  static constexpr std::uint32_t kDefaultPace = 10'000;
  static constexpr std::uint32_t kSlowestPace = 100;
  static constexpr std::uint32_t kFastestPace = 1'000'000;
  static constexpr std::uint32_t kUnpaced = 0;
  static constexpr std::chrono::nanoseconds kCatchUp = std::chrono::seconds(1);
  static constexpr std::chrono::nanoseconds kWakeInterval = std::chrono::milliseconds(5);

  // `passesPerSecond` from kSlowestPace to kFastestPace, or kUnpaced.
  PassPacer(PaceWaiter& waiter, std::uint32_t passesPerSecond);

  // Called before every pass: returns when the pass is due.
  void pace() override;
  // Sleeps until a key, a tone or the deadline of `most` passes, and counts
  // the passes due meanwhile.
  std::uint64_t waitQuietly(std::uint64_t most) override;

  std::uint32_t passesPerSecond() const { return rate_; }
  // Time whose passes were dropped because the passes were too slow for the pace.
  std::chrono::nanoseconds droppedForSlowness() const { return droppedSlow_; }
  // Time whose passes were dropped after stalls longer than kCatchUp.
  std::chrono::nanoseconds droppedForStalls() const { return droppedStalled_; }
  // One paragraph for standard error when the machine could not keep the
  // pace during the run; empty when it could.
  std::string shortfallNote() const;

 private:
  // Waits for the due pass; returns when it may run.
  void waitForDue();
  // Drops what lies beyond the catch-up bound when the loop is behind.
  void boundLag(std::chrono::nanoseconds now);
  // Moves the schedule on by `passes` periods, exactly: the remainder of
  // 1e9 / rate nanoseconds is carried from pass to pass.
  void advance(std::uint64_t passes = 1);

  PaceWaiter& waiter_;
  std::uint32_t rate_;
  std::chrono::nanoseconds period_{0};
  std::int64_t periodRemainder_ = 0;  // of 1e9 / rate, in 1/rate ns
  std::int64_t carried_ = 0;
  std::int64_t batch_ = 1;  // passes gathered into one wait
  bool started_ = false;
  bool ranEarly_ = false;  // the last pass was pulled ahead by a wake
  std::chrono::nanoseconds due_{0};
  std::chrono::nanoseconds lastPass_{0};
  std::chrono::nanoseconds droppedSlow_{0};
  std::chrono::nanoseconds droppedStalled_{0};
};

}  // namespace tonalog
