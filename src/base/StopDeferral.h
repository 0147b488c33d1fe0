// A job-control stop held back while a record is being written. A writer
// stopped (SIGTSTP: Ctrl+Z, `kill -TSTP`) between taking a log's lock and
// closing the file would hold the lock for as long as it stays stopped, and
// every other writer of that log would wait for it, give up and lose its
// call. So SIGTSTP is blocked from before the lock is taken until the file
// is closed; a stop asked for meanwhile is taken as soon as it is (the
// handler then gives the terminal back and stops the process as usual).
// SIGSTOP cannot be held back by anyone.
//
// Scopes nest: the signal is blocked while any of them lives (two files open
// at once), and given back as it was found when the last one ends.
#pragma once

namespace tonalog {

class StopDeferral {
 public:
  StopDeferral();
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};

}  // namespace tonalog
