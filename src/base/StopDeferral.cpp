#include "base/StopDeferral.h"

#include <pthread.h>

#include <csignal>

namespace tonalog {

namespace {

// Scopes alive now; the program writes its files from one thread.
int depth = 0;
// Whether SIGTSTP was blocked before the outermost scope began.
bool wasBlocked = false;

// SIGTSTP alone, as a signal set.
sigset_t stopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

StopDeferral::StopDeferral() {
  if (depth++ > 0) return;
  const sigset_t stop = stopSignal();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  wasBlocked = sigismember(&previous, SIGTSTP) == 1;
}

// Unblocking delivers a stop that is pending, here and now.
StopDeferral::~StopDeferral() {
  if (--depth > 0 || wasBlocked) return;
  const sigset_t stop = stopSignal();
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

}  // namespace tonalog
