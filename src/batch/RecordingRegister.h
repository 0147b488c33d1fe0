// A recording heard as the receiver card: the status byte that the detector's
// decisions set, read one sample's time a read. Batch decoding runs the live
// call loop over it, one polling pass a sample (8000 a second of audio), so
// a recording's calls are grouped, capped, stamped and written by exactly
// the rules of a live run, with the idle delay standing for the gap.
//
// The register knows when its byte will next change (the detector decides
// ahead of the reads), so the loop can count the quiet passes before then
// instead of running them: a recording is decoded as fast as the detector
// goes. After the recording's end the line is silent, so a key still
// sounding there ends as it would live, and it stays silent for as long as
// the caller asks, so a call still open is tagged by its delay.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "decoder/AudioFileSource.h"
#include "decoder/DtmfDetector.h"
#include "decoder/DtmfRegister.h"
#include "decoder/PortReader.h"

namespace tonalog {

class RecordingRegister final : public PortReader {
 public:
  // Samples heard at a time: more than the live receiver's 10 ms blocks, as
  // the detectors decide the same however their samples are cut up.
  static constexpr std::size_t kBlockSamples = 1024;
  // Silence heard after the end, enough for any tone's end to be decided.
  static constexpr std::int64_t kSilenceAfterEnd = 4 * static_cast<std::int64_t>(kBlockSamples);

  // `blockHeard` is called after each block taken from the source.
  RecordingRegister(AudioFileSource& source, DtmfDetector& detector, std::function<void()> blockHeard)
      : source_(source), detector_(detector), blockHeard_(std::move(blockHeard)) {}

  // The byte at the next sample; each read moves one sample on.
  std::uint8_t readPortByte(std::uint16_t port) override;
  // The sample of the last read: the time in the recording.
  std::int64_t lastRead() const { return next_ == 0 ? 0 : next_ - 1; }
  // Whether the last read showed a tone.
  bool toneHeld() const { return (status_.value() & 128) == 0; }
  // How many of the next reads certainly show the byte of the last one.
  std::int64_t steadyReads();
  // Moves `reads` samples on without reading; at most quietReads().
  void skip(std::int64_t reads) { next_ += reads; }
  // Keeps the line silent for `samples` after the recording's end and its silence.
  void holdSilence(std::int64_t samples) { heldSilence_ = samples; }
  // Whether the recording, its silence and the held silence have all been read.
  bool finished() const {
    return sourceSamples_ >= 0 && next_ >= sourceSamples_ + kSilenceAfterEnd + heldSilence_;
  }

 private:
  // Hears blocks until the sample `sample` has been heard, or nothing more can be.
  void hearThrough(std::int64_t sample);
  // Hears the next block of the recording, or of the silence after it.
  void hearBlock();

  AudioFileSource& source_;
  DtmfDetector& detector_;
  std::function<void()> blockHeard_;
  DtmfRegister status_;
  std::deque<DtmfEvent> pending_;   // decided, not yet read
  std::vector<DtmfEvent> decided_;  // the detector's output for one block
  std::array<float, kBlockSamples> block_{};
  std::int64_t next_ = 0;            // the sample of the next read
  std::int64_t heard_ = 0;           // samples given to the detector
  std::int64_t sourceSamples_ = -1;  // the recording's length once its end has come
  std::int64_t heldSilence_ = 0;
};

}  // namespace tonalog
