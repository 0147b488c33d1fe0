// `--decode`: the calls in recordings, found as fast as the processor
// allows, with no dialogue and no screen.
//
// Each recording is named as the audio receiver takes it, FILE[,OPTION]...
// ("-" for standard input), and is heard the same way: the same source (any
// format, rate and channel count, or headerless audio of a given form), the
// same detector with the same options (which decides the same however the
// samples are cut into blocks), its decisions read through the card's status
// byte and key table. Only the pace differs. After a recording's end the line is silent, so a key still
// sounding there ends as it would live.
//
// Keys are grouped into calls by silence: a key that starts `gap` seconds or
// more after the end of the one before begins a new call, as a live run with
// a delay of that length would have tagged the call first. A call at the end
// of a recording is written with the recording. Calls go out as they are
// found: to standard output, or appended to a log file by the same rules as
// DTMF.DAT (opened, written, closed per call).
//
// When a recording began: the --start moment for the first recording, each
// later one following the one before without a pause; otherwise a file's
// modification time less its length (the recording ended when the file was
// last written), and for standard input the moment decoding began.
//
// A recording that cannot be opened, breaks off with a read error or is
// truncated gets a message naming it on standard error, the calls found
// before are kept, and the run goes on with the next recording. The exit
// status is 0 when every recording was read to its end, 1 when not, or when
// the log could not be written (which ends the run).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calls/CallLog.h"
#include "base/AppendFile.h"
#include "base/FdWriter.h"
#include "base/IsoTime.h"
#include "batch/BatchFormat.h"
#include "batch/BatchProgress.h"

namespace tonalog {

struct BatchSettings {
  std::vector<std::string> recordings;  // FILE[,OPTION]... or -[,OPTION]...
  double gapSeconds = 2;
  BatchFormat format = BatchFormat::Dat;
  std::optional<Moment> start;          // of the first recording
  std::optional<CallLog::LogFile> log;  // none: standard output
};

class BatchDecode {
 public:
  static constexpr int kAllReadStatus = 0;
  static constexpr int kNotAllReadStatus = 1;

  // `output` takes the calls when there is no log; `messages` the messages; `progress` the progress line.
  BatchDecode(AppendFile& files, FdWriter& output, std::ostream& messages, BatchProgress& progress)
      : files_(files), output_(output), messages_(messages), progress_(progress) {}

  // Decodes every recording in turn; returns the exit status.
  int run(const BatchSettings& settings);

 private:
  struct Heard;
  // Decodes one recording from `start` (none: as its file says); false when it was not read to its end.
  bool decode(const std::string& recording, std::optional<Moment>& start);
  // Writes a call to the log or to standard output.
  void write(const DecodedCall& call);
  // Writes the text of the run's first output (the csv header) once.
  void writeHeader();
  // Says `message` on standard error, the progress line taken away first.
  void say(const std::string& message);

  AppendFile& files_;
  FdWriter& output_;
  std::ostream& messages_;
  BatchProgress& progress_;
  const BatchSettings* settings_ = nullptr;
  bool headerWritten_ = false;
};

}  // namespace tonalog
