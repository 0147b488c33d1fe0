// A sound file as the line: any format libsndfile reads, at any rate and
// with any number of channels, mixed to mono and converted to 8000 samples a
// second as it is read. After the file's end the line is silent for ever.
// A read error part-way through counts as the line failing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoder/AudioResampler.h"
#include "decoder/AudioSource.h"

struct sf_private_tag;

namespace tonalog {

class AudioFileSource final : public AudioSource {
 public:
  // Opens `path`; throws AudioOpenError when it cannot be read or is in no format libsndfile knows.
  explicit AudioFileSource(const std::string& path);
  ~AudioFileSource() override;
  AudioFileSource(const AudioFileSource&) = delete;
  AudioFileSource& operator=(const AudioFileSource&) = delete;

  AudioRead read(std::span<float> block) override;
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }

 private:
  // Reads, mixes and converts the next piece of the file into `ready_`; false when nothing more comes.
  bool refill();

  sf_private_tag* file_ = nullptr;
  int channels_ = 1;
  std::unique_ptr<AudioResampler> resampler_;
  std::vector<float> frames_;  // interleaved, as read
  std::vector<float> mono_;
  std::vector<float> ready_;   // converted, not yet delivered
  std::size_t readyAt_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::string place_;
};

}  // namespace tonalog
