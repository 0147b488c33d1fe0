#include "decoder/DtmfGoertzelDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <numbers>
#include <tuple>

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
float powerOf(float dbm0) { return 0.5f * static_cast<float>(std::pow(10.0, (dbm0 - 3.14) / 10.0)); }

// The ratio `db` as a power factor.
float powerRatio(float db) { return std::pow(10.0f, db / 10.0f); }

const float kLevelFloor = powerOf(kMinLevelDbm0);
const float kMaxTwist = powerRatio(kMaxTwistDb);
const float kOtherBinMargin = powerRatio(kOtherBinMarginDb);
const float kMaxHarmonic = powerRatio(kMaxHarmonicDb);

// How much of a tone `offsetHz` away from a bin the window's sum keeps, as power.
float windowGain(float offsetHz, int length) {
  const float x = std::numbers::pi_v<float> * offsetHz / kRate;
  if (std::fabs(x) < 1e-6f) return 1.0f;
  const float dirichlet =
      std::sin(x * static_cast<float>(length)) / (static_cast<float>(length) * std::sin(x));
  return dirichlet * dirichlet;
}

// The least a tone's measured power can be multiplied by when it is corrected for its offset
// from the bin: the window's gain at the largest offset allowed (2.2% of the highest frequency,
// inside the main lobe, where the gain falls with the offset), halved to cover any rounding.
const float kLeastGain = 0.5f * windowGain(kMaxDeviation * 1633, 160);

// Below this mean power a window can hold no key. A bin's power is at most twice the window's
// (Cauchy-Schwarz), and a tone corrected from it at most that over kLeastGain; both tones must
// reach the level floor.
const float kQuietWindowPower = kLevelFloor * kLeastGain / 2;

// The Hann taper's weight at `i` of `length`.
float hann(std::size_t i, std::size_t length) {
  const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
  return static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * x));
}

// e^{-j w i} for a bin's angular step `w`, as a pair of floats.
std::pair<float, float> turn(float w, std::size_t i) {
  const double angle = static_cast<double>(w) * static_cast<double>(i);
  return {static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle))};
}

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
// A notch's eight outputs for a unit in each of its twelve inputs (see notchResponse).
using NotchResponse = std::array<Float8, 12>;

// Four samples from `at`, wherever it lies.
Float4 load4(const float* at) {
  Float4 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The sums of the 32 samples at `block` against their turns (`turns`: for
// each sample, e^{-j w i} of the eight bins, real parts then imaginary
// parts) into `sums` (real parts, then imaginary parts). Even and odd
// samples go into separate sums, so that no addition waits on the one
// before. Built twice, for machines with 256-bit vectors and for any other;
// the program picks one as it starts.
__attribute__((target_clones("avx2", "default"))) void sumBlock(const float* block, const float* turns,
                                                                float* sums) {
  constexpr std::size_t kStride = 16;  // floats of turns per sample
  Float8 evenRe{}, evenIm{}, oddRe{}, oddIm{};
  // Adds sample `i`, weighted by its turns, to `re` and `im`.
  const auto add = [block, turns](Float8& re, Float8& im, std::size_t i) {
    Float8 turn;
    std::memcpy(&turn, turns + kStride * i, sizeof turn);
    re += block[i] * turn;
    std::memcpy(&turn, turns + kStride * i + 8, sizeof turn);
    im += block[i] * turn;
  };
  for (std::size_t i = 0; i < 32; i += 2) {
    add(evenRe, evenIm, i);
    add(oddRe, oddIm, i + 1);
  }
  const Float8 re = evenRe + oddRe;
  const Float8 im = evenIm + oddIm;
  std::memcpy(sums, &re, sizeof re);
  std::memcpy(sums + 8, &im, sizeof im);
}

// Copies `samples` to `to`: at most a block, too short to be worth a call to memmove.
void copySamples(std::span<const float> samples, float* to) {
  std::size_t i = 0;
  for (; i + 4 <= samples.size(); i += 4) {
    const Float4 v = load4(&samples[i]);
    std::memcpy(to + i, &v, sizeof v);
  }
  for (; i < samples.size(); ++i) to[i] = samples[i];
}

// The sum of a vector's four floats.
float total(Float4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// The strongest of a group's four bins when it stands `kOtherBinMarginDb`
// above the other three, else -1. Worked out with vector compares, as every
// look asks it and its answer is hard to guess for a branch.
int standingOut(Float4 power) {
  using Mask = int __attribute__((vector_size(16)));
  const float best = std::max(std::max(power[0], power[1]), std::max(power[2], power[3]));
  const Mask above = -(power * kOtherBinMargin > best);  // 1 in each lane above the limit
  if (above[0] + above[1] + above[2] + above[3] != 1) return -1;
  return above[1] + 2 * above[2] + 3 * above[3];
}

// Whether two tone powers are each strong enough and within the twist allowed.
bool levelsFit(float low, float high) {
  const float twist = high / low;
  return low >= kLevelFloor && high >= kLevelFloor && twist <= kMaxTwist && twist >= 1 / kMaxTwist;
}

// A complex number, e^{-j w} for a frequency's angular step w.
struct Turn {
  float re, im;
  Turn operator*(Turn other) const { return {re * other.re - im * other.im, re * other.im + im * other.re}; }
};

// e^{-j w} for `hz`.
Turn stepOf(float hz) {
  const float w = kTwoPi * hz / kRate;
  return {std::cos(w), -std::sin(w)};
}

// The Hann-tapered power at each frequency whose step is in `steps`, over
// `window` (in the Goertzel's own units). The window is split by sample
// number modulo 4 into four sequences, each run through a Goertzel at four
// times the frequency; the four recurrences of a frequency advance side by
// side in one vector, so a step costs one vector operation where a single
// recurrence would wait on the one before. The four results are then turned
// into place and added.
template <std::size_t kCount, std::size_t kVectors>
std::array<float, kCount> taperedPowers(const std::array<Turn, kCount>& steps, const float* window,
                                        const std::array<Float4, kVectors>& taper) {
  constexpr std::size_t kWays = 4;
  std::array<std::array<Turn, kWays + 1>, kCount> turns;  // e^{-j w r} for r from 0 to 4
  for (std::size_t f = 0; f < kCount; ++f) {
    turns[f][0] = {1, 0};
    for (std::size_t r = 1; r <= kWays; ++r) turns[f][r] = turns[f][r - 1] * steps[f];
  }
  std::array<Float4, kCount> s1{}, s2{};
  for (std::size_t v = 0; v < kVectors; ++v) {
    const Float4 x = taper[v] * load4(window + kWays * v);
#pragma GCC unroll 8  // so that every recurrence lives in a register
    for (std::size_t f = 0; f < kCount; ++f) {
      const Float4 s0 = (x - s2[f]) + (2 * turns[f][kWays].re) * s1[f];
      s2[f] = s1[f];
      s1[f] = s0;
    }
  }
  std::array<float, kCount> power;
  for (std::size_t f = 0; f < kCount; ++f) {
    const Turn fourfold = turns[f][kWays];
    Turn sum{0, 0};
    for (std::size_t r = 0; r < kWays; ++r) {
      // The sequence's sum (up to a turn all four share), turned into place.
      const Turn g = Turn{s1[f][r] - fourfold.re * s2[f][r], -fourfold.im * s2[f][r]} * turns[f][r];
      sum = {sum.re + g.re, sum.im + g.im};
    }
    power[f] = sum.re * sum.re + sum.im * sum.im;
  }
  return power;
}

// The response of a notch at `hz` over eight samples, to a unit in each of
// its twelve inputs in turn (x0 to x7, x[-1], x[-2], y[-1], y[-2]), worked
// out by running the notch's recurrence
//   y[n] = x[n] - 2 cos w x[n-1] + x[n-2] + 2 r cos w y[n-1] - r r y[n-2].
NotchResponse notchResponse(double hz) {
  const double c = std::cos(2 * std::numbers::pi * hz / kRate);
  const double r = kNotchRadius;
  NotchResponse response{};
  for (std::size_t input = 0; input < response.size(); ++input) {
    std::array<double, 10> x{}, y{};  // indexes 0 and 1 are the samples before, 2 to 9 the group's
    (input < 8 ? x[input + 2] : input < 10 ? x[9 - input] : y[11 - input]) = 1;
    for (std::size_t n = 2; n < 10; ++n) {
      y[n] = x[n] - 2 * c * x[n - 1] + x[n - 2] + 2 * r * c * y[n - 1] - r * r * y[n - 2];
      response[input][n - 2] = static_cast<float>(y[n]);
    }
  }
  return response;
}

// One notch over the 32 samples at `block`, in place, eight at a time: each
// output is a fixed sum of the group's eight inputs and of the two inputs and
// two outputs before them (`r`), so no output waits on the one just before
// it, and only the last term waits on the group before. `state` holds x[-1],
// x[-2], y[-1] and y[-2]. Built twice, for machines with 256-bit vectors and
// for any other; both work each lane alike, so both give the same samples.
// A call to it goes through the clones' dispatch and is never inlined: the
// second notch then reads the first one's samples from memory, spread over
// the lanes by the loads themselves.
__attribute__((target_clones("avx2", "default"))) void notchBlock(float* block, const NotchResponse& r,
                                                                  std::array<float, 4>& state) {
  float in1 = state[0], in2 = state[1];  // locals, so that the state stays in registers
  Float8 out1 = state[2] + Float8{}, out2 = state[3] + Float8{};
  for (std::size_t i = 0; i < 32; i += 8) {
    const float* in = block + i;
    const Float8 fromInput = ((r[0] * in[0] + r[1] * in[1]) + (r[2] * in[2] + r[3] * in[3])) +
                             ((r[4] * in[4] + r[5] * in[5]) + (r[6] * in[6] + r[7] * in[7])) +
                             (r[8] * in1 + r[9] * in2);
    const Float8 y = fromInput + (r[10] * out1 + r[11] * out2);
    in1 = in[7];
    in2 = in[6];
    out1 = __builtin_shufflevector(y, y, 7, 7, 7, 7, 7, 7, 7, 7);
    out2 = __builtin_shufflevector(y, y, 6, 6, 6, 6, 6, 6, 6, 6);
    std::memcpy(block + i, &y, sizeof y);
  }
  state = {in1, in2, out1[0], out2[0]};
}

}  // namespace

DtmfGoertzelDetector::DtmfGoertzelDetector(const DtmfSettings& settings, QuietWindows quietWindows)
    : dialToneFilter_(settings.dialToneFilter),
      skipQuiet_(quietWindows == QuietWindows::Skipped),
      tables_(tables()) {}

const DtmfGoertzelDetector::Tables& DtmfGoertzelDetector::tables() {
  static const std::unique_ptr<const Tables> made = std::make_unique<const Tables>(makeTables());
  return *made;
}

DtmfGoertzelDetector::Tables DtmfGoertzelDetector::makeTables() {
  Tables t;
  const std::array<double, 2> dialTone{350, 440};
  for (std::size_t i = 0; i < t.notchResponses.size(); ++i) t.notchResponses[i] = notchResponse(dialTone[i]);
  for (std::size_t i = 0; i < kWindowLength; ++i) t.windowTaper[i / 4][i % 4] = hann(i, kWindowLength);
  for (int k = 0; k < kBins; ++k) {
    const float w = kTwoPi * kFrequencies[static_cast<std::size_t>(k)] / kRate;
    // Sets bin k of `bins` to e^{-j w i}.
    const auto setTurn = [k, w](Bins& bins, std::size_t i) {
      const auto [re, im] = turn(w, i);
      if (k < 4) {
        bins.re.low[k] = re;
        bins.im.low[k] = im;
      } else {
        bins.re.high[k - 4] = re;
        bins.im.high[k - 4] = im;
      }
    };
    for (std::size_t i = 0; i < kBlockLength; ++i) {
      float* sample = &t.blockTurns[i * 2 * kBins];
      std::tie(sample[k], sample[k + kBins]) = turn(w, i);
    }
    for (std::size_t b = 0; b < kBlocksPerWindow; ++b) setTurn(t.windowTurns[b], b * kBlockLength);
    PartTurns& part = t.partTurns[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < kPartLength; ++i) {
      const float taper = hann(i, kPartLength);
      const auto [earlyRe, earlyIm] = turn(w, i);
      const auto [lateRe, lateIm] = turn(w, i + kLag);
      part.earlyRe[i / 4][i % 4] = taper * earlyRe;
      part.earlyIm[i / 4][i % 4] = taper * earlyIm;
      part.lateRe[i / 4][i % 4] = taper * lateRe;
      part.lateIm[i / 4][i % 4] = taper * lateIm;
    }
  }
  return t;
}

void DtmfGoertzelDetector::process(std::span<const float> samples, std::vector<DtmfEvent>& changes) {
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), kBlockLength - inBlock_);
    copySamples(samples.first(n), history_.data() + blockStart_ + inBlock_);
    samples = samples.subspan(n);
    inBlock_ += n;
    sample_ += static_cast<std::int64_t>(n);
    if (inBlock_ == kBlockLength) endBlock(changes);
  }
}

void DtmfGoertzelDetector::filterDialTone(float* block) {
  for (std::size_t n = 0; n < notchStates_.size(); ++n)
    notchBlock(block, tables_.notchResponses[n], notchStates_[n]);
}

DtmfGoertzelDetector::Bins DtmfGoertzelDetector::blockSums(const float* block) const {
  std::array<float, 16> sums;
  sumBlock(block, tables_.blockTurns.data(), sums.data());
  return {{load4(&sums[0]), load4(&sums[4])}, {load4(&sums[8]), load4(&sums[12])}};
}

float DtmfGoertzelDetector::blockEnergy(const float* block) {
  Float4 sum{};
  for (std::size_t i = 0; i < kBlockLength; i += 4) {
    const Float4 x = load4(block + i);
    sum += x * x;
  }
  return total(sum);
}

void DtmfGoertzelDetector::endBlock(std::vector<DtmfEvent>& changes) {
  float* block = history_.data() + blockStart_;
  if (dialToneFilter_) filterDialTone(block);
  const std::size_t newest = oldest_;
  blockEnergy_[newest] = blockEnergy(block);
  oldest_ = (oldest_ + 1) % kBlocksPerWindow;
  blockStart_ += kBlockLength;
  inBlock_ = 0;
  if (blocksSeen_ < static_cast<int>(kBlocksPerWindow)) ++blocksSeen_;
  const bool full = blocksSeen_ >= static_cast<int>(kBlocksPerWindow);
  quietWindow_ = skipQuiet_ && windowPower() < kQuietWindowPower;
  if (quietWindow_) {
    summed_[newest] = false;  // summed if a window holding it is ever looked at
    if (full) ++quietWindows_;
    steer(0, changes);  // what a look gives, certainly, with the window too quiet for any key
  } else {
    blocks_[newest] = blockSums(block);
    summed_[newest] = true;
    if (full) {
      sumWindow();
      steer(look(), changes);
    } else {
      steer(0, changes);
    }
  }
  if (blockStart_ + kBlockLength > kHistory) {
    // The next window keeps all but the oldest block of this one: it moves to the front.
    constexpr std::size_t kKept = kWindowLength - kBlockLength;
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(blockStart_ - kKept),
              history_.begin() + static_cast<std::ptrdiff_t>(blockStart_), history_.begin());
    blockStart_ = kKept;
  }
}

void DtmfGoertzelDetector::sumWindow() {
  if (std::find(summed_.begin(), summed_.end(), false) != summed_.end()) {
    for (std::size_t b = 0; b < kBlocksPerWindow; ++b) {
      const std::size_t slot = (oldest_ + b) % kBlocksPerWindow;
      if (summed_[slot]) continue;
      blocks_[slot] = blockSums(window() + b * kBlockLength);  // a block of a quiet window, summed only now
      summed_[slot] = true;
    }
  }
  Bins window;  // a local, which the compiler keeps in registers
  for (std::size_t b = 0; b < kBlocksPerWindow; ++b) {
    const Bins& sums = blocks_[(oldest_ + b) % kBlocksPerWindow];
    const Bins& turns = tables_.windowTurns[b];
    window.re.low += sums.re.low * turns.re.low - sums.im.low * turns.im.low;
    window.re.high += sums.re.high * turns.re.high - sums.im.high * turns.im.high;
    window.im.low += sums.re.low * turns.im.low + sums.im.low * turns.re.low;
    window.im.high += sums.re.high * turns.im.high + sums.im.high * turns.re.high;
  }
  window_ = window;
}

std::array<float, 2> DtmfGoertzelDetector::frequencyOffsets(int row, int column) const {
  const float* early = window();
  const float* late = early + kLag;
  const std::array<const PartTurns*, 2> turns{&tables_.partTurns[static_cast<std::size_t>(row)],
                                              &tables_.partTurns[static_cast<std::size_t>(column)]};
  std::array<Float4, 2> earlyRe{}, earlyIm{}, lateRe{}, lateIm{};
  for (std::size_t v = 0; v < kPartLength / 4; ++v) {
    const Float4 e = load4(early + 4 * v);
    const Float4 l = load4(late + 4 * v);
#pragma GCC unroll 2  // so that every sum lives in a register
    for (std::size_t t = 0; t < 2; ++t) {
      earlyRe[t] += e * turns[t]->earlyRe[v];
      earlyIm[t] += e * turns[t]->earlyIm[v];
      lateRe[t] += l * turns[t]->lateRe[v];
      lateIm[t] += l * turns[t]->lateIm[v];
    }
  }
  std::array<float, 2> offsetHz;
  for (std::size_t t = 0; t < 2; ++t) {
    const float eRe = total(earlyRe[t]), eIm = total(earlyIm[t]), lRe = total(lateRe[t]),
                lIm = total(lateIm[t]);
    const float dotRe = lRe * eRe + lIm * eIm;
    const float dotIm = lIm * eRe - lRe * eIm;
    offsetHz[t] = std::atan2(dotIm, dotRe) * kRate / (kTwoPi * static_cast<float>(kLag));
  }
  return offsetHz;
}

bool DtmfGoertzelDetector::harmonicsClean(float rowHz, float columnHz) const {
  const Turn row = stepOf(rowHz);
  const Turn column = stepOf(columnHz);
  const std::array<Turn, 5> steps{row, column, row * row, row * row * row,
                                  column * column};  // the harmonics' steps
  const std::array<float, 5> power = taperedPowers(steps, window(), tables_.windowTaper);
  const float limit = std::max(power[0], power[1]) * kMaxHarmonic;
  if (std::fabs(2 * rowHz - columnHz) > kHarmonicClearHz && power[2] > limit) return false;
  return power[3] <= limit && power[4] <= limit;
}

DtmfGoertzelDetector::Lanes DtmfGoertzelDetector::binPowers() const {
  const float scale = 2.0f / (static_cast<float>(kWindowLength) * static_cast<float>(kWindowLength));
  return {scale * (window_.re.low * window_.re.low + window_.im.low * window_.im.low),
          scale * (window_.re.high * window_.re.high + window_.im.high * window_.im.high)};
}

float DtmfGoertzelDetector::windowPower() const {
  float sum = 0;
  for (float e : blockEnergy_) sum += e;
  return sum / static_cast<float>(kWindowLength);
}

std::optional<DtmfGoertzelDetector::Tone> DtmfGoertzelDetector::measure(int bin, float power,
                                                                        float offsetHz) {
  const float nominal = kFrequencies[static_cast<std::size_t>(bin)];
  if (std::fabs(offsetHz) > kMaxDeviation * nominal) return std::nullopt;
  return Tone{nominal + offsetHz, power / windowGain(offsetHz, static_cast<int>(kWindowLength))};
}

char DtmfGoertzelDetector::look() const {
  const Lanes power = binPowers();
  const int row = standingOut(power.low);
  const int column = standingOut(power.high);
  if (row < 0 || column < 0) return 0;
  const char key = kKeys[row * 4 + column];
  if (key == held_ && confirmsHeld(power.low[row], power.high[column])) return key;
  return passesAllChecks(row, column + 4, power) ? key : 0;
}

bool DtmfGoertzelDetector::confirmsHeld(float rowPower, float columnPower) const {
  return levelsFit(rowPower, columnPower) && rowPower + columnPower >= kMinShareOfPower * windowPower();
}

bool DtmfGoertzelDetector::passesAllChecks(int row, int column, const Lanes& power) const {
  const std::array<float, 2> offsetHz = frequencyOffsets(row, column);
  const std::optional<Tone> low = measure(row, power[row], offsetHz[0]);
  const std::optional<Tone> high = measure(column, power[column], offsetHz[1]);
  if (!low) return false;
  if (!high || !levelsFit(low->power, high->power)) return false;
  if (low->power + high->power < kMinShareOfPower * windowPower()) return false;
  return harmonicsClean(low->hz, high->hz);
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
