// A sound file, or sound arriving on standard input, as the line: any format
// libsndfile reads, at any rate and with any number of channels, mixed to
// mono (or one channel picked, or each channel a line) and converted to 8000 samples a second as it
// is read. Headerless audio is read in the form the user gives.
//
// After a file's end the line is silent for ever. Standard input is a stream
// from a program that keeps sending (a radio's demodulator): its end means
// that program stopped, and counts as the line failing, as does a read error
// part-way through either.
//
// A recording that ends before the length its header gives is truncated: it
// is heard up to its end all the same, and says so when asked. In a file
// that is a RIFF (WAV) or FORM (AIFF) container whose stated length runs past
// the end of the file (libsndfile takes the file's end as the sound's end);
// on standard input, fewer frames than the header announced. Stated lengths
// of 2 GiB or more are taken as a writer's mark for "length unknown", which
// writers into pipes leave behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/AudioLines.h"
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
  // On standard input, `breakEndsWait` tells whether a break ends a wait for the pipe.
  explicit AudioFileSource(const std::string& path, const AudioForm& form = {},
                           BreakEndsWait breakEndsWait = BreakEndsWait::No);
  ~AudioFileSource() override;
  AudioFileSource(const AudioFileSource&) = delete;
  AudioFileSource& operator=(const AudioFileSource&) = delete;

  AudioRead read(std::span<float> block) override;
  std::size_t lineCount() const override { return lines_->count(); }
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }
  // Standard input that came to its end says so plainly: the program sending
  // it stopped, no device failed.
  RunTimeError lossError() const override;
  void interrupt() override;
  bool behind() const override;

  // Whether every sample of the recording has been delivered (also at the end of standard input).
  bool finished() const { return ended_ && lines_->waiting() == 0; }
  // Whether reading failed part-way, rather than reaching the recording's end.
  bool failed() const { return failed_ || (stream_ && ended_ && !stream_->ended()); }
  // Whether the recording, now finished, ended before the length its header gives.
  bool truncated() const;

  struct Progress {
    std::int64_t framesRead = 0;  // at the recording's own rate
    std::int64_t frames = -1;     // in the recording, or -1 when unknown
    int rate = 0;                 // the recording's frames a second
    std::int64_t bytes = -1;      // the file's size, or -1 when unknown
  };
  // How far reading has come.
  Progress progress() const { return {framesRead_, declaredFrames_, rate_, bytes_}; }

 private:
  // Opens the file or the stream with sf_open or sf_open_virtual; `info` holds the raw form, if any.
  void open(const std::string& path, const std::string& shownName, SF_INFO& info,
            BreakEndsWait breakEndsWait);
  // Notes the length the header gives and, for a file, its size and whether its container runs past its end.
  void noteLength(const std::string& path, const SF_INFO& info);
  // Checks what was opened and sets up the conversion; throws AudioOpenError.
  void prepare(const std::string& shownName, const SF_INFO& info, const AudioForm& form);
  // Reads, mixes and converts the next piece of the file into the lines; false when nothing more comes.
  bool refill();
  // Reads the next frames into `frames_`; how many. 16-bit samples are read as they are and
  // scaled here four at a time, to the very floats libsndfile would give: its own conversion,
  // a sample at a time, took a twelfth of a busy recording's decoding.
  sf_count_t readFrames();

  std::unique_ptr<AudioStreamInput> stream_;  // standard input; null for a file
  sf_private_tag* file_ = nullptr;
  int channels_ = 1;
  std::int64_t framesPerRead_ = 0;
  std::int64_t bytesPerSecond_ = 0;  // of the stream as it arrives, for behind()
  std::unique_ptr<AudioLines> lines_;
  std::vector<float> frames_;         // interleaved, as read
  std::vector<std::int16_t> shorts_;  // the same as read, where they are plain 16-bit samples; else empty
  bool ended_ = false;
  bool failed_ = false;
  std::string place_;
  int rate_ = 0;
  std::int64_t framesRead_ = 0;
  std::int64_t declaredFrames_ = -1;  // as the header gives it; -1 when unknown
  std::int64_t bytes_ = -1;
  bool containerRunsPastEnd_ = false;
};

}  // namespace tonalog
