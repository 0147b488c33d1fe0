/*
 * Records a break request from SIGINT, SIGTERM or SIGHUP in flags a signal handler may set, so the
 * run polls pending() and reads the signal's number; clear() resets both.
 */
#include "console/BreakRequest.h"

#include <csignal>
#include <initializer_list>

namespace tonalog::BreakRequest {

namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t requestSource = 0;

void onBreakSignal(int signal) { raise(signal); }

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns so the flag is seen
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void raise(int signal) {
  // Only the first signal is kept until clear().
  if (requested == 0) requestSource = signal;
  requested = 1;
}

bool pending() { return requested != 0; }

int source() { return requestSource; }

void clear() {
  requested = 0;
  requestSource = 0;
}

}  // namespace tonalog::BreakRequest
