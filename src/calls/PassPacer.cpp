#include "calls/PassPacer.h"

#include <algorithm>
#include <cstdio>

namespace tonalog {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

PassPacer::PassPacer(PaceWaiter& waiter, std::uint32_t passesPerSecond)
    : waiter_(waiter), rate_(passesPerSecond) {
  if (rate_ == kUnpaced) return;
  period_ = std::chrono::nanoseconds(kNanosPerSecond / rate_);
  periodRemainder_ = kNanosPerSecond % rate_;
  batch_ = std::max<std::int64_t>(1, kWakeInterval.count() / period_.count());
}

void PassPacer::pace() {
  if (rate_ == kUnpaced) return;
  std::chrono::nanoseconds now = waiter_.now();
  if (!started_) {
    started_ = true;
    due_ = now;
  }
  if (now < due_) {
    waitForDue();
    now = waiter_.now();
  } else {
    boundLag(now);
    ranEarly_ = false;
  }
  lastPass_ = now;
  advance();
}

// Ahead of the schedule: waits until kWakeInterval's worth of passes is due,
// unless a key or a tone comes first. A pass pulled ahead by a wake lets the
// next one run no earlier than its own time, so wakes that keep coming (a
// descriptor that stays readable) cannot drive the loop past its pace.
void PassPacer::waitForDue() {
  if (ranEarly_) {
    waiter_.sleepUntil(due_);
    ranEarly_ = false;
    return;
  }
  const std::chrono::nanoseconds gathered = due_ + (batch_ - 1) * period_;
  for (;;) {
    if (waiter_.waitUntil(gathered)) {
      ranEarly_ = waiter_.now() < due_;
      return;
    }
    if (waiter_.now() >= due_) return;
  }
}

void PassPacer::boundLag(std::chrono::nanoseconds now) {
  const std::chrono::nanoseconds lag = now - due_;
  if (lag <= kCatchUp) return;
  const std::chrono::nanoseconds dropped = lag - kCatchUp;
  // A gap of more than the bound since the last pass is a stall; a lag
  // grown pass by pass is a machine too slow for the pace.
  if (now - lastPass_ > kCatchUp) {
    droppedStalled_ += dropped;
  } else {
    droppedSlow_ += dropped;
  }
  due_ = now - kCatchUp;
}

void PassPacer::advance(std::uint64_t passes) {
  const auto count = static_cast<std::int64_t>(passes);
  due_ += count * period_;
  carried_ += count * periodRemainder_;
  due_ += std::chrono::nanoseconds(carried_ / rate_);
  carried_ %= rate_;
}

std::uint64_t PassPacer::waitQuietly(std::uint64_t most) {
  if (rate_ == kUnpaced || most == 0) return 0;
  std::chrono::nanoseconds now = waiter_.now();
  if (!started_) {
    started_ = true;
    due_ = now;
  }
  // Past a day's worth of passes the deadline is only a bound on the sleep.
  const std::uint64_t awaited = std::min<std::uint64_t>(most, std::uint64_t{86'400} * rate_);
  const std::chrono::nanoseconds deadline = due_ + static_cast<std::int64_t>(awaited) * period_;
  if (now < deadline) {
    waiter_.waitUntil(deadline);
    now = waiter_.now();
  }
  if (now < due_) return 0;
  // The passes due by now, less the one that runs next. A sleep that ran
  // late past the deadline (the machine was suspended) leaves a lag that the
  // next pass judges as a stall, since the last counted pass lies that far back.
  const auto dueNow = static_cast<std::uint64_t>((now - due_) / period_);
  const std::uint64_t counted = std::min(awaited, dueNow);
  if (counted == 0) return 0;
  advance(counted);
  lastPass_ = due_ - period_;
  ranEarly_ = false;
  return counted;
}

std::string PassPacer::shortfallNote() const {
  if (droppedSlow_.count() == 0) return {};
  char text[400];
  std::snprintf(text, sizeof text,
                "tonalog: this machine could not keep the pace of %u polling passes a second; the passes of "
                "%.1f s were dropped, so delays lasted longer than their passes say. Choose a lower pace "
                "(--pace), or see what the machine makes with --calibrate.\n",
                rate_, std::chrono::duration<double>(droppedSlow_).count());
  return text;
}

}  // namespace tonalog
