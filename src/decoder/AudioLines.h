// The lines a source makes of the frames it reads, at 8000 samples a second:
// one line of all channels mixed or of one channel alone, or, with the option
// `lines`, one line for each channel. Each line has its own rate converter,
// so the lines of one source stay sample for sample in step.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "decoder/AudioResampler.h"
#include "decoder/AudioSource.h"

namespace tonalog {

class AudioLines {
 public:
  // Lines of frames of `channels` interleaved samples at `rate`, as `form`
  // chooses; throws AudioOpenError when the rate cannot be converted.
  AudioLines(int rate, int channels, const AudioForm& form);

  std::size_t count() const { return lines_.size(); }
  // Takes `frames` whole frames; `last` flushes what the converters still hold.
  void add(std::span<const float> frames, bool last);
  // Samples waiting on every line.
  std::size_t waiting() const;
  // Moves the waiting samples of each line into its part of `block` (one
  // part a line, in line order, of equal size), from `filled` to the part's
  // end at most; the number moved into each part.
  std::size_t deliver(std::span<float> block, std::size_t filled);

 private:
  struct Line {
    std::unique_ptr<AudioResampler> resampler;
    std::vector<float> ready;
    std::size_t at = 0;  // delivered so far of `ready`
  };

  int channels_;
  int channel_;  // 0: all mixed; N: channel N alone; unused with one line a channel
  std::vector<Line> lines_;
  std::vector<float> samples_;  // one line's share of the frames being added
};

}  // namespace tonalog
