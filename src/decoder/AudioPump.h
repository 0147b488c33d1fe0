// One step of listening, without a thread of its own: the next 10 ms block
// from the source goes through the detector, and the changes it completes
// are published to the register's queue, in order. When the queue is full
// the rest waits here and goes first at the next step, so none is dropped.
// When the line fails, the step publishes LineLost after everything heard
// before it and the pump stops listening. A source of several lines gives
// each line's part of the block to that line's detector and queue; a failure
// of the source is every line's.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "decoder/AudioSource.h"
#include "decoder/DtmfDetector.h"
#include "decoder/DtmfEventQueue.h"

namespace tonalog {

class AudioPump {
 public:
  static constexpr std::size_t kBlockSamples = 80;  // 10 ms

  // Where one line's part of each block goes.
  struct Line {
    DtmfDetector* detector;
    DtmfEventQueue* queue;
  };

  AudioPump(AudioSource& source, DtmfDetector& detector, DtmfEventQueue& queue);
  // One entry of `lines` for each of the source's lines.
  AudioPump(AudioSource& source, const std::vector<Line>& lines);

  // Listens to one block; false once the line has failed (LineLost is then on its way).
  bool step();
  // Moves held-back events into the queue as far as it takes them; true when none is left.
  bool flush();

 private:
  struct Heard {
    Line line;
    std::deque<DtmfEvent> heldBack;
  };
  // Sends `event` to the line's queue, or holds it back behind earlier ones.
  static void publish(Heard& heard, const DtmfEvent& event);

  AudioSource& source_;
  std::vector<Heard> lines_;
  std::vector<float> block_;
  std::vector<DtmfEvent> changes_;
  std::int64_t samples_ = 0;  // delivered so far, on each line
};

}  // namespace tonalog
