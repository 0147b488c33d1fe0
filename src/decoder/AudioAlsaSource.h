// An ALSA capture device as the line, read in real time: the device keeps the
// pace. It is asked for 16-bit (else float or 32-bit) samples, one channel
// (or at least N when channel N is to be heard alone) and 8000 samples a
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

#include "decoder/AudioResampler.h"
#include "decoder/AudioSource.h"

struct _snd_pcm;

namespace tonalog {

class AudioAlsaSource final : public AudioSource {
 public:
  // Opens and sets up capture `device`, to hear channel `channel` alone (from
  // 1) or all mixed (0); throws AudioOpenError when it cannot.
  explicit AudioAlsaSource(const std::string& device, int channel = 0);
  ~AudioAlsaSource() override;
  AudioAlsaSource(const AudioAlsaSource&) = delete;
  AudioAlsaSource& operator=(const AudioAlsaSource&) = delete;

  void start() override;
  AudioRead read(std::span<float> block) override;
  bool needsPacing() const override { return false; }
  const std::string& place() const override { return place_; }

 private:
  // Sets the sample format, channels, rate and buffer; an error message, or empty.
  std::string configure();
  // Waits for and reads the next period into `ready_`; false when the line has failed.
  bool capture();
  // Recovers from a read error `error`; false when the device cannot go on.
  bool recover(long error);
  // Copies what is ready into `block`; the count.
  std::size_t deliver(std::span<float> block);
  // Mixes `frames` raw frames to mono floats and converts them into `ready_`.
  void convertFrames(std::size_t frames);

  _snd_pcm* pcm_ = nullptr;
  int format_ = 0;  // snd_pcm_format_t
  unsigned channels_ = 1;
  unsigned channel_ = 0;  // 0: all mixed; N: channel N alone
  unsigned rate_ = 8000;
  unsigned long periodFrames_ = 80;
  std::unique_ptr<AudioResampler> resampler_;
  std::vector<unsigned char> raw_;
  std::vector<float> frame_;  // one frame's samples, as floats
  std::vector<float> mono_;
  std::vector<float> ready_;
  std::size_t readyAt_ = 0;
  int emptyWaits_ = 0;  // waits in a row that brought nothing
  std::string place_;
};

}  // namespace tonalog
