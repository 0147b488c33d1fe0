#include "decoder/AudioPump.h"

namespace tonalog {

AudioPump::AudioPump(AudioSource& source, DtmfDetector& detector, DtmfEventQueue& queue)
    : source_(source), detector_(detector), queue_(queue), block_(kBlockSamples) {
  changes_.reserve(8);
}

bool AudioPump::step() {
  flush();
  const AudioRead got = source_.read(block_);
  changes_.clear();
  detector_.process(std::span<const float>(block_.data(), got.count), changes_);
  for (const DtmfEvent& change : changes_) publish(change);
  samples_ += static_cast<std::int64_t>(got.count);
  if (!got.lost) return true;
  publish({DtmfEvent::Kind::LineLost, 0, samples_});
  return false;
}

bool AudioPump::flush() {
  while (!heldBack_.empty() && queue_.tryPush(heldBack_.front())) heldBack_.pop_front();
  return heldBack_.empty();
}

void AudioPump::publish(const DtmfEvent& event) {
  if (heldBack_.empty() && queue_.tryPush(event)) return;
  heldBack_.push_back(event);
}

}  // namespace tonalog
