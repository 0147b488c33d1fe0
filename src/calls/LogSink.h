// A log file as a destination of calls: DTMF.DAT (or the file --log names)
// with one record per call, or a log of another format (csv with its header
// row when the file is new or empty, jsonl). Each call is appended in one
// opening of the file, whole or not at all; whether the file is still empty
// is told in that opening, under its lock, as another run may be writing the
// same log.
#pragma once

#include "base/AppendFile.h"
#include "calls/CallFormat.h"
#include "calls/CallLog.h"
#include "calls/CallSink.h"

namespace tonalog {

class LogSink final : public CallSink {
 public:
  LogSink(AppendFile& files, CallLog::LogFile file, CallFormat format = CallFormat::Dat)
      : files_(files), file_(std::move(file)), format_(format) {}
  void take(const Call& call) override;
  const CallLog::LogFile& file() const { return file_; }

 private:
  AppendFile& files_;
  CallLog::LogFile file_;
  CallFormat format_;
};

}  // namespace tonalog
