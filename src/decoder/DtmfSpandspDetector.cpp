#include "decoder/DtmfSpandspDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
}
// spandsp's header replaces these with truncating macros in C++; the standard ones are meant here.
#undef lrint
#undef lrintf

namespace tonalog {

namespace {

constexpr int kTwistDb = 10;            // low group louder, accepted up to
constexpr int kReverseTwistDb = 10;     // high group louder, accepted up to
constexpr int kThresholdDbm0 = -36;     // weakest tone accepted
constexpr std::size_t kChunk = 256;     // samples converted at a time

// A float sample as the 16-bit value spandsp expects.
std::int16_t toPcm(float sample) {
  return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

DtmfSpandspDetector::DtmfSpandspDetector(const DtmfSettings& settings)
    : state_(dtmf_rx_init(nullptr, nullptr, nullptr)) {
  if (state_ == nullptr) throw std::bad_alloc();
  dtmf_rx_parms(state_, settings.dialToneFilter ? 1 : 0, kTwistDb, kReverseTwistDb, kThresholdDbm0);
  dtmf_rx_set_realtime_callback(state_, &DtmfSpandspDetector::report, this);
}

DtmfSpandspDetector::~DtmfSpandspDetector() { dtmf_rx_free(state_); }

void DtmfSpandspDetector::process(std::span<const float> samples, std::vector<DtmfEvent>& changes) {
  changes_ = &changes;
  std::array<std::int16_t, kChunk> pcm{};
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kChunk);
    std::transform(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n), pcm.begin(), toPcm);
    dtmf_rx(state_, pcm.data(), static_cast<int>(n));
    samples = samples.subspan(n);
  }
  changes_ = nullptr;
}

void DtmfSpandspDetector::report(void* self, int code, int, int delay) {
  auto* detector = static_cast<DtmfSpandspDetector*>(self);
  detector->reportedAt_ += delay;
  const std::int64_t at = detector->reportedAt_;
  std::vector<DtmfEvent>& changes = *detector->changes_;  // set for as long as dtmf_rx runs
  if (detector->held_) changes.push_back({DtmfEvent::Kind::ToneOff, 0, at});
  if (code != 0) changes.push_back({DtmfEvent::Kind::ToneOn, static_cast<char>(code), at});
  detector->held_ = code != 0;
}

}  // namespace tonalog
