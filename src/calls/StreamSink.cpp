/*
 * Writes each call's text to output_ in one piece, and reports on messages_ a broken output once,
 * the start and end of each stall that drops calls, and at finish the calls missed.
 */
#include "calls/StreamSink.h"

#include "calls/CallText.h"

namespace tonalog {

void StreamSink::take(const Call& call) {
  ++calls_;
  std::string text = CallText::text(call, format_);
  // Dat records lose their carriage returns when lines end in a line feed alone.
  if (format_ == CallFormat::Dat && lineEnd_ == RecordLineEnd::LineFeed) std::erase(text, '\r');
  if (!headerWritten_) {
    headerWritten_ = true;
    text = CallText::header(format_) + text;  // one piece: a dropped first call takes its header along
  }
  write(text);
}

void StreamSink::write(const std::string& text) {
  if (text.empty()) return;
  const std::uint64_t droppedBefore = output_.dropped();
  const bool sent = output_.writeAll(text);
  if (output_.broken()) {
    if (lossSaid_) return;
    lossSaid_ = true;
    messages_ << "tonalog: standard output cannot be written; " << whenLost_ << "\n" << std::flush;
    return;
  }
  // A write counts as dropping only if it failed and raised output_'s drop count.
  noteStall(!sent && output_.dropped() > droppedBefore);
}

void StreamSink::noteStall(bool dropped) {
  // The post-increment means only a stall's first dropped call prints this notice.
  if (dropped && droppedInStall_++ == 0) {
    messages_ << "tonalog: standard output is not being read, so calls are left out of it until it is; "
              << whenLost_ << "\n"
              << std::flush;
  } else if (!dropped && droppedInStall_ > 0) {
    messages_ << "tonalog: standard output is read again; " << droppedInStall_ << " call"
              << (droppedInStall_ == 1 ? " was" : "s were") << " left out of it\n"
              << std::flush;
    droppedInStall_ = 0;
  }
}

void StreamSink::finish(std::chrono::milliseconds patience) {
  if (output_.broken()) return;
  output_.drain(patience);
  // After draining for up to `patience`, dropped and kept calls are both counted as missed.
  const std::uint64_t missed = output_.dropped() + output_.kept();
  if (missed == 0) return;
  messages_ << "tonalog: " << missed << " of the " << calls_ << " calls " << (missed == 1 ? "was" : "were")
            << " left out of standard output, which was not read in time; " << whenLost_ << "\n"
            << std::flush;
}

}  // namespace tonalog
