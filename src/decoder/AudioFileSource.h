// A sound file as the line: any format libsndfile reads, at any rate and
// with any number of channels, mixed to mono and converted to 8000 samples a
// second as it is read. After the file's end the line is silent for ever.
// A read error part-way through counts as the line failing. The name "-"
// stands for standard input.
//
// A file that ends before the length its header gives is truncated: it is
// heard up to its end all the same, and says so when asked. On disk that is
// a RIFF (WAV) or FORM (AIFF) container whose stated length runs past the end
// of the file; on standard input, fewer frames than the header announced.
// Stated lengths of 2 GiB or more are taken as a writer's mark for "length
// unknown", which writers into pipes leave behind.
#pragma once

#include <cstdint>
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

  // Whether every sample of the file has been delivered.
  bool finished() const { return ended_ && readyAt_ == ready_.size(); }
  // Whether the file, now finished, ended before the length its header gives.
  bool truncated() const { return finished() && (truncatedOnDisk_ || (declaredFrames_ > 0 && framesRead_ < declaredFrames_)); }

  struct Progress {
    std::int64_t framesRead = 0;  // of the file, at its own rate
    std::int64_t frames = -1;     // in the file, or -1 when unknown
    int rate = 0;                 // the file's frames a second
    std::int64_t bytes = -1;      // the file's size, or -1 when unknown
  };
  // How far reading has come.
  Progress progress() const { return {framesRead_, declaredFrames_, rate_, bytes_}; }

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
  int rate_ = 0;
  std::int64_t framesRead_ = 0;
  std::int64_t declaredFrames_ = -1;  // as the header gives it; -1 when unknown
  std::int64_t bytes_ = -1;
  bool truncatedOnDisk_ = false;
};

}  // namespace tonalog
