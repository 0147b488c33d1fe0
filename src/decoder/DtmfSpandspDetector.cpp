#include "decoder/DtmfSpandspDetector.h"

#include <algorithm>
#include <array>
#include <cstring>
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

constexpr int kTwistDb = 10;         // low group louder, accepted up to
constexpr int kReverseTwistDb = 10;  // high group louder, accepted up to
constexpr int kThresholdDbm0 = -36;  // weakest tone accepted
constexpr std::size_t kChunk = 256;  // samples converted at a time

// Writes `samples` into `pcm` as the 16-bit values spandsp expects: limited
// to full scale and rounded to the nearest value, halves to even, as lrint
// rounds. Adding and taking away 1.5 * 2^23 leaves a float with no fraction
// bits, so the rounding is the addition's own and no call is made; four
// samples at a time go through the compiler's generic vectors.
void toPcm(std::span<const float> samples, std::int16_t* pcm) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = std::int32_t __attribute__((vector_size(16)));
  using Short4 = std::int16_t __attribute__((vector_size(8)));
  constexpr float kRounder = 12582912.0f;  // 1.5 * 2^23
  std::size_t i = 0;
  for (; i + 4 <= samples.size(); i += 4) {
    Float4 v;
    std::memcpy(&v, &samples[i], sizeof v);
    v = v == v ? v : 0.0f;  // not a number: silence, as lrint's answer for it comes to in 16 bits
    v = v < -1.0f ? -1.0f : v;
    v = v > 1.0f ? 1.0f : v;
    const Int4 rounded =
        __builtin_convertvector((v * 32767.0f + kRounder) - kRounder, Int4);  // exact: no fraction left
    const Short4 narrowed = __builtin_convertvector(rounded, Short4);
    std::memcpy(pcm + i, &narrowed, sizeof narrowed);
  }
  for (; i < samples.size(); ++i) {
    const float sample = samples[i] == samples[i] ? samples[i] : 0.0f;
    const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    pcm[i] = static_cast<std::int16_t>((scaled + kRounder) - kRounder);
  }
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
  std::array<std::int16_t, kChunk> pcm;
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kChunk);
    toPcm(samples.first(n), pcm.data());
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
