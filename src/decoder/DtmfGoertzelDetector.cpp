#include "decoder/DtmfGoertzelDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalog {

namespace {

constexpr std::array<float, 8> kFrequencies{697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr const char* kKeys = "123A456B789C*0#D";  // row by row, columns left to right

constexpr float kRate = kDtmfSampleRate;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kMaxDeviation = 0.022f;    // relative, each tone
constexpr float kMaxTwistDb = 10;          // either way
constexpr float kMinLevelDbm0 = -36;       // each tone
constexpr float kOtherBinMarginDb = 6;     // over the next strongest bin of the group
constexpr float kMinShareOfPower = 0.85f;  // of the window's power in the two tones
constexpr float kMaxHarmonicDb = -18;      // a harmonic of either tone, against the stronger tone
constexpr float kHarmonicClearHz = 90;     // a row harmonic nearer the column tone is not judged
constexpr int kPresentLooks = 4;           // charge (hits less looks without) before a key starts
constexpr int kAbsentLooks = 8;            // looks in a row without the key before it ends
constexpr float kNotchRadius = 0.98f;

// The power (a sine's A*A/2, full scale 1.0) of a sine at `dbm0`.
float powerOf(float dbm0) {
  return 0.5f * static_cast<float>(std::pow(10.0, (dbm0 - 3.14) / 10.0));
}

// The ratio `db` as a power factor.
float powerRatio(float db) { return std::pow(10.0f, db / 10.0f); }

// How much of a tone `offsetHz` away from a bin the window's sum keeps, as power.
float windowGain(float offsetHz, int length) {
  const float x = std::numbers::pi_v<float> * offsetHz / kRate;
  if (std::fabs(x) < 1e-6f) return 1.0f;
  const float dirichlet = std::sin(x * static_cast<float>(length)) / (static_cast<float>(length) * std::sin(x));
  return dirichlet * dirichlet;
}

// The Hann taper's weight at `i` of `length`.
float hann(std::size_t i, std::size_t length) {
  const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
  return static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * x));
}

// The strongest of four bins from `first`.
int strongest(const std::array<float, 8>& power, int first) {
  int best = first;
  for (int k = first + 1; k < first + 4; ++k) {
    if (power[static_cast<std::size_t>(k)] > power[static_cast<std::size_t>(best)]) best = k;
  }
  return best;
}

// Whether bin `best` stands `kOtherBinMarginDb` above the rest of its group of four.
bool standsOut(const std::array<float, 8>& power, int best, int first) {
  const float limit = power[static_cast<std::size_t>(best)] / powerRatio(kOtherBinMarginDb);
  for (int k = first; k < first + 4; ++k) {
    if (k != best && power[static_cast<std::size_t>(k)] > limit) return false;
  }
  return true;
}

// Whether two tone powers are each strong enough and within the twist allowed.
bool levelsFit(float low, float high) {
  const float floor = powerOf(kMinLevelDbm0);
  const float twist = high / low;
  return low >= floor && high >= floor && twist <= powerRatio(kMaxTwistDb) && twist >= 1 / powerRatio(kMaxTwistDb);
}

}  // namespace

float DtmfGoertzelDetector::Notch::filter(float x) {
  const float y = x + b1 * x1 + x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

DtmfGoertzelDetector::DtmfGoertzelDetector(const DtmfSettings& settings)
    : dialToneFilter_(settings.dialToneFilter) {
  const std::array<float, 2> dialTone{350, 440};
  for (std::size_t i = 0; i < notches_.size(); ++i) {
    const float c = std::cos(kTwoPi * dialTone[i] / kRate);
    notches_[i] = Notch{-2 * c, -2 * kNotchRadius * c, kNotchRadius * kNotchRadius};
  }
  for (std::size_t k = 0; k < kBins; ++k) {
    const float w = kTwoPi * kFrequencies[k] / kRate;
    phasor_.re[k] = 1;
    step_.re[k] = std::cos(w);
    step_.im[k] = -std::sin(w);
    for (std::size_t i = 0; i < kWindowLength; ++i) {
      const double angle = static_cast<double>(w) * static_cast<double>(i);
      turn_[k][i] = {static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle))};
    }
  }
  for (std::size_t i = 0; i < kPartLength; ++i) taper_[i] = hann(i, kPartLength);
  for (std::size_t i = 0; i < kWindowLength; ++i) windowTaper_[i] = hann(i, kWindowLength);
}

void DtmfGoertzelDetector::process(std::span<const float> samples, std::vector<DtmfEvent>& changes) {
  for (float x : samples) {
    if (dialToneFilter_) x = notches_[1].filter(notches_[0].filter(x));
    accumulate(x);
    ++sample_;
    if (++inBlock_ == kBlockLength) endBlock(changes);
  }
}

void DtmfGoertzelDetector::accumulate(float x) {
  recent_[recentAt_] = x;
  recentAt_ = (recentAt_ + 1) % kWindowLength;
  energy_ += x * x;
  for (std::size_t k = 0; k < kBins; ++k) {
    sums_.re[k] += x * phasor_.re[k];
    sums_.im[k] += x * phasor_.im[k];
    const float re = phasor_.re[k] * step_.re[k] - phasor_.im[k] * step_.im[k];
    const float im = phasor_.re[k] * step_.im[k] + phasor_.im[k] * step_.re[k];
    phasor_.re[k] = re;
    phasor_.im[k] = im;
  }
}

void DtmfGoertzelDetector::endBlock(std::vector<DtmfEvent>& changes) {
  blocks_[nextSlot_] = sums_;
  blockEnergy_[nextSlot_] = energy_;
  nextSlot_ = (nextSlot_ + 1) % kBlocksPerWindow;
  sums_ = Bins{};
  energy_ = 0;
  inBlock_ = 0;
  if (blocksSeen_ < kBlocksPerWindow) ++blocksSeen_;
  window_ = Bins{};
  for (std::size_t k = 0; k < kBins; ++k) {
    const float magnitude = std::hypot(phasor_.re[k], phasor_.im[k]);  // rounding drift, corrected each block
    phasor_.re[k] /= magnitude;
    phasor_.im[k] /= magnitude;
    for (const Bins& block : blocks_) {
      window_.re[k] += block.re[k];
      window_.im[k] += block.im[k];
    }
  }

  const bool full = blocksSeen_ >= kBlocksPerWindow;
  steer(full ? classify() : 0, changes);
}

float DtmfGoertzelDetector::frequencyOffset(std::size_t bin) const {
  float earlyRe = 0, earlyIm = 0, lateRe = 0, lateIm = 0;
  for (std::size_t i = 0; i < kPartLength; ++i) {
    const float early = taper_[i] * recent_[(recentAt_ + i) % kWindowLength];
    const float late = taper_[i] * recent_[(recentAt_ + i + kLag) % kWindowLength];
    earlyRe += early * turn_[bin][i].re;
    earlyIm += early * turn_[bin][i].im;
    lateRe += late * turn_[bin][i + kLag].re;
    lateIm += late * turn_[bin][i + kLag].im;
  }
  const float dotRe = lateRe * earlyRe + lateIm * earlyIm;
  const float dotIm = lateIm * earlyRe - lateRe * earlyIm;
  return std::atan2(dotIm, dotRe) * kRate / (kTwoPi * static_cast<float>(kLag));
}

float DtmfGoertzelDetector::taperedPower(float hz) const {
  const float coefficient = 2 * std::cos(kTwoPi * hz / kRate);
  float s1 = 0;
  float s2 = 0;
  for (std::size_t i = 0; i < kWindowLength; ++i) {
    const float s0 = windowTaper_[i] * recent_[(recentAt_ + i) % kWindowLength] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

bool DtmfGoertzelDetector::harmonicsClean(float rowHz, float columnHz) const {
  const float limit = std::max(taperedPower(rowHz), taperedPower(columnHz)) * powerRatio(kMaxHarmonicDb);
  if (std::fabs(2 * rowHz - columnHz) > kHarmonicClearHz && taperedPower(2 * rowHz) > limit) return false;
  return taperedPower(3 * rowHz) <= limit && taperedPower(2 * columnHz) <= limit;
}

std::array<float, 8> DtmfGoertzelDetector::binPowers() const {
  const float scale = 2.0f / (static_cast<float>(kWindowLength) * static_cast<float>(kWindowLength));
  std::array<float, kBins> power{};
  for (std::size_t k = 0; k < kBins; ++k) power[k] = scale * (window_.re[k] * window_.re[k] + window_.im[k] * window_.im[k]);
  return power;
}

float DtmfGoertzelDetector::windowPower() const {
  float total = 0;
  for (float e : blockEnergy_) total += e;
  return total / static_cast<float>(kWindowLength);
}

std::optional<DtmfGoertzelDetector::Tone> DtmfGoertzelDetector::measure(int bin, float power) const {
  const auto k = static_cast<std::size_t>(bin);
  const float offsetHz = frequencyOffset(k);
  if (std::fabs(offsetHz) > kMaxDeviation * kFrequencies[k]) return std::nullopt;
  return Tone{kFrequencies[k] + offsetHz, power / windowGain(offsetHz, static_cast<int>(kWindowLength))};
}

char DtmfGoertzelDetector::classify() const {
  const std::array<float, kBins> power = binPowers();
  const int row = strongest(power, 0);
  const int column = strongest(power, 4);
  if (!standsOut(power, row, 0) || !standsOut(power, column, 4)) return 0;
  const std::optional<Tone> low = measure(row, power[static_cast<std::size_t>(row)]);
  const std::optional<Tone> high = measure(column, power[static_cast<std::size_t>(column)]);
  if (!low || !high || !levelsFit(low->power, high->power)) return 0;
  if (low->power + high->power < kMinShareOfPower * windowPower()) return 0;
  if (!harmonicsClean(low->hz, high->hz)) return 0;
  return kKeys[row * 4 + (column - 4)];
}

void DtmfGoertzelDetector::steer(char hit, std::vector<DtmfEvent>& changes) {
  if (hit != 0 && hit != candidate_) {
    candidate_ = hit;
    charge_ = 1;
  } else if (hit != 0) {
    charge_ = std::min(charge_ + 1, kPresentLooks);
  } else {
    charge_ = std::max(charge_ - 1, 0);
  }
  if (held_ != 0) {
    misses_ = hit == held_ ? 0 : misses_ + 1;
    if (misses_ < kAbsentLooks) return;
    changes.push_back({DtmfEvent::Kind::ToneOff, 0, sample_});
    held_ = 0;
  }
  if (charge_ >= kPresentLooks) {
    changes.push_back({DtmfEvent::Kind::ToneOn, candidate_, sample_});
    held_ = candidate_;
    misses_ = 0;
  }
}

}  // namespace tonalog
