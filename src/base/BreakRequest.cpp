#include "base/BreakRequest.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace tonalog::BreakRequest {

namespace {

// Atomics that take no lock, so safe in a signal handler, and read by every
// thread that decodes (batch decoding's jobs watch the request too).
std::atomic<int> requested = 0;
std::atomic<int> requestSource = 0;
static_assert(std::atomic<int>::is_always_lock_free);
// Made once, before any handler can run; written by raise() (write is
// async-signal-safe), emptied by clear().
int wake = -1;

void onBreakSignal(int signal) { raise(signal); }

}  // namespace

// Every catchable signal whose default action would end the process, and
// what the program makes of it, so that none ends a run with the terminal in
// raw mode, a record torn or a shown call unwritten:
//  - ignored: SIGXFSZ (the file-size limit then fails the write with EFBIG,
//    reported as "Disk full" with the file put back) and SIGPIPE (a vanished
//    reader shows as a write error);
//  - a break typed at the console, which waits for a key on an interactive
//    terminal: SIGINT;
//  - a break from outside, where nobody may be at the keyboard, so no wait:
//    SIGTERM, SIGHUP, SIGXCPU (the CPU-time limit, which the kernel follows
//    with SIGKILL), SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
//    SIGPWR, SIGSTKFLT and the real-time signals: each asks the program to
//    end, and ends it in order;
//  - a fault of the program itself: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
//    SIGQUIT, SIGSYS, SIGTRAP: the terminal is given back and the signal's
//    own action (a core dump) follows (TerminalModes);
//  - job control: SIGTSTP gives the terminal back before stopping, SIGCONT
//    takes it again (TerminalModes), and waits while a record is written
//    (StopDeferral). SIGKILL and SIGSTOP cannot be caught;
//  - SIGURG, whose default is to be ignored, is the timer of a bounded wait
//    (BoundedCall), so that the breaks above keep their meaning during one.
constexpr int kIgnored[] = {SIGXFSZ, SIGPIPE};
constexpr int kBreaks[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGXCPU, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

void installSignalHandlers() {
  if (wake < 0) wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns so the flag is seen
  for (int signal : kBreaks) sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
  for (int signal : kIgnored) std::signal(signal, SIG_IGN);
}

bool comesFromTheConsole() { return requestSource == 0 || requestSource == SIGINT; }

void raise(int signal) {
  if (requested == 0) requestSource = signal;
  requested = 1;
  if (wake >= 0) {
    const std::uint64_t one = 1;
    // Only a full counter refuses the write, and a full counter is readable all the same.
    const ssize_t written = write(wake, &one, sizeof one);
    static_cast<void>(written);
  }
}

bool pending() { return requested != 0; }

int source() { return requestSource; }

void clear() {
  requested = 0;
  requestSource = 0;
  if (wake >= 0) {
    std::uint64_t count = 0;
    const ssize_t taken = read(wake, &count, sizeof count);  // empty already (EAGAIN) is as good
    static_cast<void>(taken);
  }
}

int wakeDescriptor() { return wake; }

}  // namespace tonalog::BreakRequest
