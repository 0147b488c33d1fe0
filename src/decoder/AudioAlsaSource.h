// An ALSA capture device as the line, read in real time: the device keeps the
// pace. It is asked for 16-bit (else float or 32-bit) samples, one channel
// (or at least N when channel N is to be heard alone, or all it has, up to
// 256, for `lines`) and 8000 samples a
// second; whatever it settles on is mixed to mono, or channel N taken, and
// converted. A buffer of half a second covers a listening thread that is
// descheduled for a while; an overrun is recovered from (the samples lost
// with it are lost). The line counts as failed when the device reports an
// error it cannot recover from (unplugged, I/O error) or delivers nothing for
// two seconds. ALSA's own messages are kept off the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoder/AudioLines.h"
#include "decoder/AudioSource.h"

struct _snd_pcm;

namespace tonalog {

class AudioAlsaSource final : public AudioSource {
 public:
  // Opens and sets up capture `device`, to hear the channel `form` names
  // alone, all mixed, or (with `lines`) each of its channels as a line;
  // throws AudioOpenError when it cannot.
  explicit AudioAlsaSource(const std::string& device, const AudioForm& form = {});
  ~AudioAlsaSource() override;
  AudioAlsaSource(const AudioAlsaSource&) = delete;
  AudioAlsaSource& operator=(const AudioAlsaSource&) = delete;

  void start() override;
  AudioRead read(std::span<float> block) override;
  std::size_t lineCount() const override { return lines_->count(); }
  bool needsPacing() const override { return false; }
  const std::string& place() const override { return place_; }

 private:
  // Sets the sample format, channels, rate and buffer; an error message, or empty.
  std::string configure();
  // Waits for and reads the next period into the lines; false when the line has failed.
  bool capture();
  // Recovers from a read error `error`; false when the device cannot go on.
  bool recover(long error);
  // Hands `frames` raw frames to the lines as floats.
  void convertFrames(std::size_t frames);

  _snd_pcm* pcm_ = nullptr;
  int format_ = 0;  // snd_pcm_format_t
  unsigned channels_ = 1;
  AudioForm form_;
  unsigned rate_ = 8000;
  unsigned long periodFrames_ = 80;
  std::unique_ptr<AudioLines> lines_;
  std::vector<unsigned char> raw_;
  std::vector<float> frames_;  // interleaved, as floats
  int emptyWaits_ = 0;         // waits in a row that brought nothing
  std::string place_;
};

}  // namespace tonalog
