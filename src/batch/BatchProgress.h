// The progress line of `--decode` on standard error: the recording's name
// (with several jobs, how many recordings are done, and all jobs' audio),
// the bytes and the seconds of audio done (of how many, where known), and
// the speed as a multiple of real time, redrawn in place at most ten times a
// second. It is only drawn where standard error is a terminal; elsewhere the
// object says nothing, so logs and pipes get the messages alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/FdWriter.h"

namespace tonalog {

// Whether the line is drawn: on a terminal, yes; elsewhere the messages alone.
enum class ProgressLine : std::uint8_t { Shown, Hidden };

class BatchProgress {
 public:
  // Reading `Done`: where the recording stands.
  struct Done {
    std::int64_t bytes = 0;        // of the file, estimated from the frames read
    std::int64_t totalBytes = -1;  // -1 when unknown
    double seconds = 0;            // of audio
    double totalSeconds = -1;      // -1 when unknown
  };

  // Draws on `errors` when the line is shown.
  BatchProgress(FdWriter& errors, ProgressLine line) : errors_(errors), shown_(line == ProgressLine::Shown) {}

  // A new recording, shown as `name`, begins now.
  void begin(const std::string& name);
  // Shows `name` from now on, the time and the speed still counted from begin().
  void rename(const std::string& name) { name_ = name; }
  // Redraws the line when a tenth of a second has passed since the last time.
  void update(const Done& done);
  // Takes the line away, so that a message or the end can follow.
  void clear();

  // The line for `done` after `elapsed` seconds, at most 79 columns.
  static std::string line(const std::string& name, const Done& done, double elapsed);

 private:
  FdWriter& errors_;
  bool shown_;
  bool drawn_ = false;
  std::string name_;
  std::chrono::steady_clock::time_point began_{};
  std::chrono::steady_clock::time_point drawnAt_{};
};

}  // namespace tonalog
