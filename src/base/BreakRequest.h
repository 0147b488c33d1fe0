// The break request: raised at any moment by a signal (SIGINT from outside,
// SIGTERM, SIGHUP and the other signals that ask a process to end) or by Ctrl+C in the line editor, and acted
// on by the main flow at its next check point (every key poll and wait). The one piece of program-wide state
// outside ProgramState, because a signal handler can set nothing else safely.
#pragma once

namespace tonalog::BreakRequest {

// Installs the handlers of the signals that raise the request, and ignores
// SIGXFSZ and SIGPIPE (their failures are reported where they arise).
void installSignalHandlers();
// Raises the request; `signal` is the signal number, or 0 for a key. Async-signal-safe.
void raise(int signal);
// Whether a break is waiting to be acted on.
bool pending();
// The signal that raised it, or 0 when a key did.
int source();
// Whether the request came from the console (a key, or SIGINT as Ctrl+C
// sends it), where someone may read the last screen before it goes.
bool comesFromTheConsole();
// Forgets the request (used by tests).
void clear();
// A descriptor that is readable while a break is waiting (an eventfd, made
// with the handlers), so that a wait on descriptors that began just after the
// last look at pending() still ends at once; -1 before the handlers are
// installed, or when none could be made.
int wakeDescriptor();

}  // namespace tonalog::BreakRequest
