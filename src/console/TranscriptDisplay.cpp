/*
 * Collects the display's events into a buffer and hands it to the writer on each present that has
 * something and at finish; lineStarted_ tells whether the current line is still open.
 */
#include "console/TranscriptDisplay.h"

#include "console/CodePage437.h"

namespace tonalog {

void TranscriptDisplay::cleared() {
  // A form feed must stand on a line of its own, so an unfinished line is ended first.
  if (lineStarted_) buffer_.push_back('\n');
  buffer_ += "\f\n";
  lineStarted_ = false;
}

void TranscriptDisplay::characterPut(std::uint8_t character) {
  if (character >= 32 && character <= 126) {
    buffer_.push_back(static_cast<char>(character));
  } else {
    buffer_ += codePage437ToUtf8(character);
  }
  lineStarted_ = true;
}

void TranscriptDisplay::lineAdvanced(bool) {
  buffer_.push_back('\n');
  lineStarted_ = false;
}

void TranscriptDisplay::finish() {
  if (lineStarted_) buffer_.push_back('\n');
  lineStarted_ = false;
  out_.writeAll(buffer_);
  buffer_.clear();
}

void TranscriptDisplay::present(const ScreenModel&) {
  if (buffer_.empty()) return;
  out_.writeAll(buffer_);
  buffer_.clear();
}

}  // namespace tonalog
