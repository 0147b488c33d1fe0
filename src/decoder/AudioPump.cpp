/*
 * Drives a source block by block into each line's detector and queue. Each step first flushes
 * events held back earlier, then reads one block and runs each line's slice through its detector.
 * It publishes the changes found, holding them back when the queue refuses them. samples_ stamps
 * LineLost with the number of samples delivered.
 */
#include "decoder/AudioPump.h"

namespace tonalog {

AudioPump::AudioPump(AudioSource& source, DtmfDetector& detector, DtmfEventQueue& queue)
    : AudioPump(source, {Line{&detector, &queue}}) {}

AudioPump::AudioPump(AudioSource& source, const std::vector<Line>& lines)
    : source_(source), block_(kBlockSamples * lines.size()) {
  for (const Line& line : lines) lines_.push_back(Heard{line, {}});
  changes_.reserve(8);
}

bool AudioPump::step() {
  // Flushing first keeps held-back events ahead of this step's new ones.
  flush();
  const AudioRead got = source_.read(block_);
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    changes_.clear();
    lines_[l].line.detector->process(std::span<const float>(block_.data() + l * kBlockSamples, got.count),
                                     changes_);
    for (const DtmfEvent& change : changes_) publish(lines_[l], change);
  }
  samples_ += static_cast<std::int64_t>(got.count);
  if (!got.lost) return true;
  for (Heard& heard : lines_) publish(heard, {DtmfEvent::Kind::LineLost, 0, samples_});
  return false;
}

bool AudioPump::flush() {
  bool flushed = true;
  for (Heard& heard : lines_) {
    while (!heard.heldBack.empty() && heard.line.queue->tryPush(heard.heldBack.front()))
      heard.heldBack.pop_front();
    flushed = flushed && heard.heldBack.empty();
  }
  return flushed;
}

void AudioPump::publish(Heard& heard, const DtmfEvent& event) {
  // Pushes directly only when nothing is held back, since jumping ahead of earlier events would
  // reorder the queue.
  if (heard.heldBack.empty() && heard.line.queue->tryPush(event)) return;
  heard.heldBack.push_back(event);
}

}  // namespace tonalog
