// A system call that may wait for ever (a port claim, a lock) run under a
// bound: a one-shot timer aimed at the calling thread sends SIGALRM when the
// bound has passed, which breaks the wait with EINTR. The timer and its
// handler are gone again before the call returns; no thread is started.
#pragma once

#include <chrono>
#include <functional>

namespace tonalog {

// Runs `call` (0 or -errno) again after each EINTR until it ends or `bound`
// has passed, a timer's signal breaking any wait inside it; -ETIMEDOUT then.
// Meant for one thread at a time; leaves no timer, handler or mask behind.
int callWithinBound(std::chrono::milliseconds bound, const std::function<int()>& call);

}  // namespace tonalog
