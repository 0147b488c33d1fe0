// Converts a stream of mono samples to 8000 a second with libsamplerate, in
// pieces of any length; at a rate of 8000 it passes the samples through.
#pragma once

#include <span>
#include <vector>

struct SRC_STATE_tag;

namespace tonalog {

class AudioResampler {
 public:
  // A converter from `rate` samples a second; throws AudioOpenError when libsamplerate cannot take it.
  explicit AudioResampler(int rate);
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Converts `input` and appends the result to `output`; `last` flushes what the converter still holds.
  void convert(std::span<const float> input, bool last, std::vector<float>& output);

 private:
  SRC_STATE_tag* state_ = nullptr;  // none when the rate is already 8000
  double ratio_;
};

}  // namespace tonalog
