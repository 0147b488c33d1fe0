/*
 * Wraps one libsamplerate converter that turns mono samples at any rate into the detector's 8000 a
 * second; at 8000 itself no converter is made and samples are copied straight through. convert is
 * called piece by piece, the converter carrying its state between calls, and a final call with
 * `last` set flushes what it still holds.
 */
#include "decoder/AudioResampler.h"

#include <samplerate.h>

#include <array>
#include <string>

#include "decoder/AudioSource.h"
#include "decoder/DtmfDetector.h"

namespace tonalog {

// The ratio is output rate over input rate: at 44100 it is 8000/44100, about 0.181, so 441 input
// samples give about 80.
AudioResampler::AudioResampler(int rate) : ratio_(static_cast<double>(kDtmfSampleRate) / rate) {
  if (rate == kDtmfSampleRate) return;
  if (src_is_valid_ratio(ratio_) == 0) {
    throw AudioOpenError("a rate of " + std::to_string(rate) +
                         " samples a second cannot be converted to 8000");
  }
  int error = 0;
  state_ = src_new(SRC_SINC_FASTEST, 1, &error);
  if (state_ == nullptr)
    throw AudioOpenError(std::string("cannot convert the sample rate: ") + src_strerror(error));
}

AudioResampler::~AudioResampler() {
  if (state_ != nullptr) src_delete(state_);
}

void AudioResampler::convert(std::span<const float> input, bool last, std::vector<float>& output) {
  if (state_ == nullptr) {
    output.insert(output.end(), input.begin(), input.end());
    return;
  }
  std::array<float, 512> converted{};
  SRC_DATA data{};
  data.src_ratio = ratio_;
  data.end_of_input = last ? 1 : 0;
  // Each pass converts into a 512-sample buffer, appends what came out and drops the input
  // consumed; it stops once the input is used up and a pass produced nothing, so output longer
  // than the buffer and a flushed tail are both collected.
  for (;;) {
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.data_out = converted.data();
    data.output_frames = static_cast<long>(converted.size());
    if (src_process(state_, &data) != 0) return;  // only for faulty arguments, which this call never passes
    output.insert(output.end(), converted.begin(), converted.begin() + data.output_frames_gen);
    input = input.subspan(static_cast<std::size_t>(data.input_frames_used));
    if (input.empty() && data.output_frames_gen == 0) return;
  }
}

}  // namespace tonalog
