/*
 * Blocks are heard only as far as reads need, the detector's events queued by sample and applied
 * to the status byte as each read reaches them. Once the source ends or loses data its length is
 * fixed, and zeros are heard for the silence after it.
 */
#include "batch/RecordingRegister.h"

#include <algorithm>

namespace tonalog {

std::uint8_t RecordingRegister::readPortByte(std::uint16_t) {
  hearThrough(next_);
  while (!pending_.empty() && pending_.front().sample <= next_) {
    status_.apply(pending_.front());
    pending_.pop_front();
  }
  ++next_;
  return status_.value();
}

std::int64_t RecordingRegister::steadyReads() {
  hearThrough(next_);
  // E.g. with the next event at sample 5000 and next_ at 4000, 1000 reads show the same byte.
  if (!pending_.empty()) return std::max<std::int64_t>(pending_.front().sample - next_, 0);
  // With the recording and its silence heard, nothing can change any more.
  if (sourceSamples_ >= 0 && heard_ >= sourceSamples_ + kSilenceAfterEnd)
    return std::max<std::int64_t>(sourceSamples_ + kSilenceAfterEnd + heldSilence_ - next_, 0);
  return heard_ - next_;
}

void RecordingRegister::hearThrough(std::int64_t sample) {
  while (heard_ <= sample && !(sourceSamples_ >= 0 && heard_ >= sourceSamples_ + kSilenceAfterEnd))
    hearBlock();
}

void RecordingRegister::hearBlock() {
  std::size_t count = block_.size();
  if (sourceSamples_ < 0) {
    const AudioRead got = source_.read(block_);
    count = got.count;
    // The length counts this block's samples too, so the silence starts right after them.
    if (got.lost || source_.finished()) sourceSamples_ = heard_ + static_cast<std::int64_t>(count);
    blockHeard_();
  } else {
    block_.fill(0.0f);
  }
  decided_.clear();
  detector_.process(std::span<const float>(block_.data(), count), decided_);
  for (const DtmfEvent& event : decided_) {
    // A lost line never changes the byte, so it is not queued.
    if (event.kind != DtmfEvent::Kind::LineLost) pending_.push_back(event);
  }
  heard_ += static_cast<std::int64_t>(count);
}

}  // namespace tonalog
