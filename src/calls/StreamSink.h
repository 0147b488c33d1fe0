// Standard output (or another descriptor) as a destination of calls, in any
// format: the csv header before the first call, then each call's text as it
// is tagged, so a pipe, a journal or `tail -f` shows calls as they come.
// Losing the descriptor (a reader that left) never stops the run: it is
// said once on the message stream and the calls still go to the log.
//
// Through a writer that drops lines (FdWriter, SlowReader::DropLines) a
// reader that stalls never holds the run up either: calls it has no room for
// are left out of the output whole, which is said once when it stalls and
// again, with the count, when it reads again; `finish` gives it a last
// moment and says how many calls it missed in all.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "base/FdWriter.h"
#include "calls/CallFormat.h"
#include "calls/CallSink.h"

namespace tonalog {

// How a dat record's lines end on the stream: as in the file, or with a
// plain line feed for each CR LF (for a journal).
enum class RecordLineEnd : std::uint8_t { AsInFile, LineFeed };

class StreamSink final : public CallSink {
 public:
  // `whenLost` ends the one message said when the descriptor cannot be written.
  StreamSink(FdWriter& output, CallFormat format, RecordLineEnd lineEnd, std::ostream& messages,
             std::string whenLost)
      : output_(output),
        format_(format),
        lineEnd_(lineEnd),
        messages_(messages),
        whenLost_(std::move(whenLost)) {}
  void take(const Call& call) override;
  // At the end of the run: sends what waits for the reader, waiting for it
  // at most `patience`, and says how many calls it missed, if any.
  void finish(std::chrono::milliseconds patience);

 private:
  // Writes one piece of output; says once that the output is lost, or that the reader stalled.
  void write(const std::string& text);
  // Says what changed about the reader's stall since the last piece.
  void noteStall(bool dropped);

  FdWriter& output_;
  CallFormat format_;
  RecordLineEnd lineEnd_;
  std::ostream& messages_;
  std::string whenLost_;
  bool headerWritten_ = false;
  bool lossSaid_ = false;
  std::uint64_t calls_ = 0;
  std::uint64_t droppedInStall_ = 0;  // calls left out since the reader stalled
};

}  // namespace tonalog
