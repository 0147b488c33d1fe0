#include "base/BoundedCall.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace tonalog {

namespace {

// After the bound, the signal comes again this often, in case one arrived
// just before the call went back to waiting.
constexpr std::chrono::milliseconds kRepeat{50};

// The timer's signal handler: nothing to note, the signal itself breaks the wait.
void breakTheWait(int) {}

// A duration as the timer takes it.
timespec toTimespec(std::chrono::milliseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
  return result;
}

// A timer aimed at the calling thread, its handler installed and its signal
// unblocked there; all of it undone, in reverse, on destruction.
class BoundTimer {
 public:
  explicit BoundTimer(std::chrono::milliseconds bound)
      : deadline_(std::chrono::steady_clock::now() + std::max(bound, std::chrono::milliseconds(1))) {
    struct sigaction action {};
    action.sa_handler = breakTheWait;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted wait has to end
    sigaction(kBoundSignal, &action, &previousAction_);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, kBoundSignal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, &previousMask_);
    error_ = arm(std::max(bound, std::chrono::milliseconds(1)));
  }
  ~BoundTimer() {
    if (created_) timer_delete(timer_);  // a signal already sent is taken on this call's way out
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(kBoundSignal, &previousAction_, nullptr);
  }
  BoundTimer(const BoundTimer&) = delete;
  BoundTimer& operator=(const BoundTimer&) = delete;

  // 0 when the timer runs, else the errno that kept it from running.
  int error() const { return error_; }
  // Whether the bound has passed, by the clock: a signal from outside that
  // broke the wait early says nothing about it.
  bool passed() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  // Creates the timer for this thread and starts it.
  int arm(std::chrono::milliseconds bound) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kBoundSignal;
    event._sigev_un._tid = gettid();  // the field glibc does not name
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return errno;
    created_ = true;
    itimerspec when{};
    when.it_value = toTimespec(bound);
    when.it_interval = toTimespec(kRepeat);
    return timer_settime(timer_, 0, &when, nullptr) == 0 ? 0 : errno;
  }

  std::chrono::steady_clock::time_point deadline_;
  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
  timer_t timer_{};
  bool created_ = false;
  int error_ = 0;
};

}  // namespace

int callWithinBound(std::chrono::milliseconds bound, const std::function<int()>& call) {
  const BoundTimer timer(bound);
  if (timer.error() != 0) return -timer.error();
  while (!timer.passed()) {
    const int result = call();
    if (result != -EINTR) return result;
  }
  return -ETIMEDOUT;
}

}  // namespace tonalog
