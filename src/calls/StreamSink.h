// Standard output (or another descriptor) as a destination of calls, in any
// format: the csv header before the first call, then each call's text as it
// is tagged, so a pipe, a journal or `tail -f` shows calls as they come.
// Losing the descriptor (a reader that left) never stops the run: it is
// said once on the message stream and the calls still go to the log.
#pragma once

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

 private:
  // Writes bytes; says once that the output is lost.
  void write(const std::string& text);

  FdWriter& output_;
  CallFormat format_;
  RecordLineEnd lineEnd_;
  std::ostream& messages_;
  std::string whenLost_;
  bool headerWritten_ = false;
  bool lossSaid_ = false;
};

}  // namespace tonalog
