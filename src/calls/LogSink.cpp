#include "calls/LogSink.h"

#include <filesystem>

#include "calls/CallText.h"

namespace tonalog {

void LogSink::take(const Call& call) {
  if (format_ == CallFormat::Dat) {
    CallLog::writeRecord(call, files_, file_);
    return;
  }
  CallLog::append(files_, file_, pendingHeader() + CallText::text(call, format_));
  headerChecked_ = true;
}

std::string LogSink::pendingHeader() {
  if (headerChecked_) return {};
  std::error_code unknown;
  const auto size = std::filesystem::file_size(file_.name, unknown);
  if (!unknown && size > 0) return {};  // a log that already holds calls has its header
  return CallText::header(format_);
}

}  // namespace tonalog
