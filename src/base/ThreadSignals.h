// Threads the program starts (the audio receiver's listener) take no
// signals. A signal sent to the process goes to one of its threads that does
// not block it; were that a helper thread, a break would not interrupt the
// main thread's wait, and a job-control stop held back in the main thread
// while it writes a record (StopDeferral) would stop the process there all
// the same. A thread starts with its creator's mask, so the creator blocks
// every signal while it starts one, and all signals go to the main thread.
#pragma once

#include <csignal>

namespace tonalog {

class SignalsBlockedForNewThreads {
 public:
  SignalsBlockedForNewThreads();
  ~SignalsBlockedForNewThreads();  // the creator's own mask as it was
  SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
  SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace tonalog
