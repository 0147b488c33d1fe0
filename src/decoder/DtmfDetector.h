// A DTMF detector: line samples in, tone starts and ends out.
//
// Samples come at 8000 a second as floats, full scale 1.0 (a full-scale sine
// is +3.14 dBm0), in blocks of any length. A detector appends a ToneOn when
// a tone has been valid for its guard time and a ToneOff when it has been
// gone for its guard time, so each accepted tone gives exactly one pair.
// Two detectors stand behind this interface: the receiver's own (Goertzel
// bins with a measured frequency and the card's guard times) and spandsp's.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoder/DtmfEvent.h"

namespace tonalog {

inline constexpr int kDtmfSampleRate = 8000;

enum class DtmfDetectorKind : std::uint8_t { Goertzel, Spandsp };

struct DtmfSettings {
  DtmfDetectorKind kind = DtmfDetectorKind::Goertzel;
  bool dialToneFilter = true;  // notch out 350 and 440 Hz before detection, as the card's chip does
};

class DtmfDetector {
 public:
  virtual ~DtmfDetector() = default;
  // Takes the next samples and appends the tone changes they complete.
  virtual void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) = 0;
  // Whether the line was too quiet for any tone over the detector's last look, with no key
  // held or under way: no change can then come before a tone's guard time has passed.
  virtual bool quiet() const { return false; }
};

// A detector of the chosen kind.
std::unique_ptr<DtmfDetector> makeDtmfDetector(const DtmfSettings& settings);
// The name of a detector kind, as the options and the benchmark write it.
std::string dtmfDetectorName(DtmfDetectorKind kind);

}  // namespace tonalog
