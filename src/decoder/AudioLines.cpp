/*
 * Splits interleaved frames into lines, converts each line's rate with its own resampler, and
 * hands out the converted samples with every line kept in step. add appends each line's output to
 * its `ready` buffer. waiting gives the smallest backlog of any line, and deliver moves only that
 * many samples from every line, so no line gets ahead of another.
 */
#include "decoder/AudioLines.h"

#include <algorithm>

namespace tonalog {

AudioLines::AudioLines(int rate, int channels, const AudioForm& form)
    : channels_(channels), channel_(form.channel) {
  // With `lines` there is one line for each channel; otherwise a single line is mixed or picked by
  // lineSample.
  lines_.resize(form.lines ? static_cast<std::size_t>(channels) : 1);
  for (Line& line : lines_) line.resampler = std::make_unique<AudioResampler>(rate);
}

void AudioLines::add(std::span<const float> frames, bool last) {
  const auto width = static_cast<std::size_t>(channels_);
  const std::size_t count = frames.size() / width;
  samples_.resize(count);
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    Line& line = lines_[l];
    // A buffer is emptied only once all of it has been delivered, so undelivered samples survive
    // the next add.
    if (line.at == line.ready.size()) {
      line.ready.clear();
      line.at = 0;
    }
    if (width == 1) {
      samples_.assign(frames.begin(), frames.end());  // the line itself: nothing to mix
    } else if (lines_.size() > 1) {
      for (std::size_t i = 0; i < count; ++i) samples_[i] = frames[i * width + l];
    } else {
      for (std::size_t i = 0; i < count; ++i)
        samples_[i] = lineSample(&frames[i * width], channels_, channel_);
    }
    line.resampler->convert(samples_, last, line.ready);
  }
}

std::size_t AudioLines::waiting() const {
  std::size_t least = lines_.front().ready.size() - lines_.front().at;
  for (const Line& line : lines_) least = std::min(least, line.ready.size() - line.at);
  return least;
}

std::size_t AudioLines::deliver(std::span<float> block, std::size_t filled) {
  // Each line gets an equal part of the block: a 160-sample block over two lines gives parts of
  // 80, and with `filled` at 30 at most 50 samples move.
  const std::size_t part = block.size() / lines_.size();
  const std::size_t n = std::min(part - filled, waiting());
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    Line& line = lines_[l];
    std::copy_n(line.ready.begin() + static_cast<std::ptrdiff_t>(line.at), n,
                block.begin() + static_cast<std::ptrdiff_t>(l * part + filled));
    line.at += n;
  }
  return n;
}

}  // namespace tonalog
