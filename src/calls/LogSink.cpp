/*
 * Dat calls go to CallLog as a record; other formats append the call's text with that format's
 * header.
 */
#include "calls/LogSink.h"

#include "calls/CallText.h"

namespace tonalog {

void LogSink::take(const Call& call) {
  if (format_ == CallFormat::Dat) {
    CallLog::writeRecord(call, files_, file_);
    return;
  }
  CallLog::append(files_, file_, CallText::text(call, format_), CallText::header(format_));
}

}  // namespace tonalog
