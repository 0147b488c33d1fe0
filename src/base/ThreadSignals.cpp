/*
 * Blocks every signal in the creating thread while the object lives, keeping the previous mask for
 * the destructor to restore.
 */
#include "base/ThreadSignals.h"

#include <pthread.h>

namespace tonalog {

SignalsBlockedForNewThreads::SignalsBlockedForNewThreads() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsBlockedForNewThreads::~SignalsBlockedForNewThreads() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace tonalog
