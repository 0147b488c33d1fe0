// Where the receiver's audio comes from: a sound file or a capture device,
// delivered as one line at 8000 samples a second, mono, full scale 1.0.
//
// A source is opened (and any fault in opening it reported, as an
// AudioOpenError) before the program touches the screen; it starts
// delivering when listening starts. A file has no pace of its own and is
// paced by the listening thread; a device delivers in real time by itself.
// A source whose line fails while it is read says so once, and delivers
// nothing more.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "decoder/PortReader.h"

namespace tonalog {

// A receiver that cannot be opened; the message names it and says why.
class AudioOpenError : public ReceiverOpenError {
 public:
  using ReceiverOpenError::ReceiverOpenError;
};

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
  // all; a device may deliver fewer, or none after waiting a while.
  virtual AudioRead read(std::span<float> block) = 0;
  // Whether the listening thread must pace this source to real time.
  virtual bool needsPacing() const = 0;
  // Where a failure arose, for the run-time error: "in audio device NAME".
  virtual const std::string& place() const = 0;
};

}  // namespace tonalog
