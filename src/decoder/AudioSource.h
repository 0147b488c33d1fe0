// Where the receiver's audio comes from: a sound file or a capture device,
// delivered as one line at 8000 samples a second, mono, full scale 1.0 (or,
// with the option `lines`, as one such line for each channel).
//
// A source is opened (and any fault in opening it reported, as an
// AudioOpenError) before the program touches the screen; it starts
// delivering when listening starts. A file has no pace of its own and is
// paced by the listening thread; a device delivers in real time by itself.
// A source whose line fails while it is read says so once, and delivers
// nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "base/RunTimeError.h"
#include "decoder/PortReader.h"

namespace tonalog {

// A receiver that cannot be opened; the message names it and says why.
class AudioOpenError : public ReceiverOpenError {
 public:
  using ReceiverOpenError::ReceiverOpenError;
};

// The sample formats of headerless audio: signed 16-bit little-endian,
// signed and unsigned 8-bit, 32-bit float little-endian.
enum class RawSampleFormat : std::uint8_t { S16LE, S8, U8, F32LE };

// The form of headerless audio, which only the user can tell.
struct RawAudioForm {
  int rate = 0;
  RawSampleFormat format = RawSampleFormat::S16LE;
  int channels = 1;
};

// The most channels a source may have, and so the most lines it may make.
inline constexpr int kMostAudioChannels = 256;

// How a source makes its one line from what it reads.
struct AudioForm {
  std::optional<RawAudioForm> raw;  // headerless audio of this form; else the header tells
  int channel = 0;                  // 0: all channels mixed; N: channel N alone (from 1)
  bool lines = false;               // each channel a line of its own (the option `lines`)
};

// The line's sample of one frame of `channels` interleaved samples: channel
// `channel` (from 1) alone, or the mean of all when `channel` is 0.
inline float lineSample(const float* frame, int channels, int channel) {
  if (channel > 0) return frame[channel - 1];
  float sum = 0;
  for (int c = 0; c < channels; ++c) sum += frame[c];
  return sum / static_cast<float>(channels);
}

struct AudioRead {
  std::size_t count = 0;  // samples written at the start of the block
  bool lost = false;      // the line has failed; nothing more will come
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Begins delivering: called once, when listening starts.
  virtual void start() {}
  // Fills the start of `block` with the next samples. A paced source fills it
  // all; a device may deliver fewer, or none after waiting a while. A source
  // of several lines fills `block` in equal parts, one a line in line order,
  // each from its start with `count` samples.
  virtual AudioRead read(std::span<float> block) = 0;
  // The lines the source delivers: 1, or one a channel with the option `lines`.
  virtual std::size_t lineCount() const { return 1; }
  // Whether the listening thread must pace this source to real time.
  virtual bool needsPacing() const = 0;
  // Where a failure arose, for the run-time error: "in audio device NAME".
  virtual const std::string& place() const = 0;
  // The run-time error that ends a run once the line is lost. Asked only
  // after a read said so, when the source is read no more.
  virtual RunTimeError lossError() const { return RunTimeError("Device I/O error", place()); }
  // Ends a read that is waiting for input that may never come: listening is stopping.
  virtual void interrupt() {}
  // Whether more than half a second of input waits to be read: a paced source
  // whose input keeps a pace of its own, slightly faster than the clock, is
  // then read a little faster until it has caught up.
  virtual bool behind() const { return false; }
};

}  // namespace tonalog
