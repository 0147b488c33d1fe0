#include "calls/StreamSink.h"

#include "calls/CallText.h"

namespace tonalog {

void StreamSink::take(const Call& call) {
  if (!headerWritten_) {
    headerWritten_ = true;
    write(CallText::header(format_));
  }
  std::string text = CallText::text(call, format_);
  if (format_ == CallFormat::Dat && lineEnd_ == RecordLineEnd::LineFeed) std::erase(text, '\r');
  write(text);
}

void StreamSink::write(const std::string& text) {
  if (text.empty() || output_.writeAll(text) || lossSaid_) return;
  lossSaid_ = true;
  messages_ << "tonalog: standard output cannot be written; " << whenLost_ << "\n" << std::flush;
}

}  // namespace tonalog
