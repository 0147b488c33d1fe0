// A sound file, or sound arriving on standard input, as the line: any format
// libsndfile reads, at any rate and with any number of channels, mixed to
// mono (or one channel picked) and converted to 8000 samples a second as it
// is read. Headerless audio is read in the form the user gives.
//
// After a file's end the line is silent for ever. Standard input is a stream
// from a program that keeps sending (a radio's demodulator): its end means
// that program stopped, and counts as the line failing, as does a read error
// part-way through either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoder/AudioResampler.h"
#include "decoder/AudioSource.h"
#include "decoder/AudioStreamInput.h"

struct sf_private_tag;

namespace tonalog {

class AudioFileSource final : public AudioSource {
 public:
  // The name that stands for standard input.
  static constexpr const char* kStandardInput = "-";

  // Opens `path` ("-": standard input) read in `form`; throws AudioOpenError
  // when it cannot be read, is in no format libsndfile knows, or lacks the channel asked for.
  explicit AudioFileSource(const std::string& path, const AudioForm& form = {});
  ~AudioFileSource() override;
  AudioFileSource(const AudioFileSource&) = delete;
  AudioFileSource& operator=(const AudioFileSource&) = delete;

  AudioRead read(std::span<float> block) override;
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }
  void interrupt() override;
  bool behind() const override;

 private:
  // Opens the file or the stream with sf_open or sf_open_virtual; `info` holds the raw form, if any.
  void open(const std::string& path, const std::string& shownName, SF_INFO& info);
  // Checks what was opened and sets up the conversion; throws AudioOpenError.
  void prepare(const std::string& shownName, const SF_INFO& info, int channel);
  // Reads, mixes and converts the next piece of the file into `ready_`; false when nothing more comes.
  bool refill();

  std::unique_ptr<AudioStreamInput> stream_;  // standard input; null for a file
  sf_private_tag* file_ = nullptr;
  int channels_ = 1;
  int channel_ = 0;
  std::int64_t bytesPerSecond_ = 0;  // of the stream as it arrives, for behind()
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
