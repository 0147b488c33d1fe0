// A system call that may wait for ever (a port claim, a lock) run under a
// bound: a one-shot timer aimed at the calling thread sends a signal when the
// bound has passed, which breaks the wait with EINTR. The timer and its
// handler are gone again before the call returns; no thread is started.
//
// The timer's signal is SIGURG, which the program uses for nothing else and
// which no one sends to ask it to end: the signals that break a run
// (BreakRequest) keep their handlers during the wait, so a SIGALRM or a
// SIGTERM from outside is still a break and never passes for the bound.
// Whether the bound has passed is read from the monotonic clock, not from
// the signal, so any signal that interrupts the wait only makes it go on.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>

namespace tonalog {

// The signal of the bound's timer.
inline constexpr int kBoundSignal = SIGURG;

// Runs `call` (0 or -errno) again after each EINTR until it ends or `bound`
// has passed, a timer's signal breaking any wait inside it; -ETIMEDOUT then.
// Meant for one thread at a time; leaves no timer, handler or mask behind.
int callWithinBound(std::chrono::milliseconds bound, const std::function<int()>& call);

}  // namespace tonalog
