/*
 * Builds synthetic telephone-line audio for testing a DTMF decoder: tone pairs with controlled
 * frequency error, twist, level and dropouts, optional dial tone and white noise, and speech-like
 * and music-like material to set against them. It also offers mu-law quantising, a 300 to 3400 Hz
 * band filter, resampling and WAV output. Every random choice comes from a Random built from a
 * caller's seed, so one seed always gives the same samples. Levels are in dBm0 relative to a
 * full-scale sine, and clip keeps the results within [-1, 1]. makeDialling lays out tones and
 * records the sample span of each; makeBusyLine invents a key sequence and hands it to
 * makeDialling.
 */
#include "DtmfSignal.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace tonalog::dtmfsignal {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// A double copy of the sample rate, so every division by it below is done in floating point.
constexpr double kRate = kSampleRate;
// sineAmplitude maps this level to amplitude 1, and every other level is measured from it.
constexpr double kMaxSinePowerDbm0 = 3.14;  // a full-scale sine

// A bijective scramble of 64 bits (the output stage of splitmix64).
std::uint64_t scramble(std::uint64_t z) {
  // Each xor-shift followed by an odd multiply can be undone, which is why the whole function is
  // bijective.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Sample count of a duration in milliseconds.
std::int64_t samplesOf(double ms) { return std::llround(ms * kRate / 1000.0); }

// A sine oscillator whose frequency may change from sample to sample.
struct Oscillator {
  // Kept in [0, 2π) by the fmod in next, so precision does not drift over long signals.
  double phase = 0;
  // The next sample at `hz`.
  double next(double hz) {
    const double value = std::sin(phase);
    // Only the phase step depends on `hz`, so a frequency change carries on from the current phase
    // with no jump.
    phase = std::fmod(phase + kTwoPi * hz / kRate, kTwoPi);
    return value;
  }
};

// Adds a tone pair to `out` from `start`, silenced over the dropouts.
void addTonePair(std::vector<float>& out, std::int64_t start, const KeyPress& tone, Random& random) {
  // Deviations are relative: lowDeviation 0.015 on key '1' gives 697 × 1.015 = 707.455 Hz.
  const auto [low, high] = keyFrequencies(tone.key);
  const double lowHz = low * (1 + tone.lowDeviation);
  const double highHz = high * (1 + tone.highDeviation);
  const double lowAmp = sineAmplitude(tone.levelDbm0);
  // Twist is the high tone's level above the low tone's, so twistDb -4 makes the high tone 4 dB
  // weaker.
  const double highAmp = sineAmplitude(tone.levelDbm0 + tone.twistDb);
  // Random start phases keep the tone pairs in one signal from all beginning alike.
  Oscillator lowOsc{random.between(0, kTwoPi)};
  Oscillator highOsc{random.between(0, kTwoPi)};
  const std::int64_t length = samplesOf(tone.onMs);
  for (std::int64_t i = 0; i < length; ++i) {
    const double value = lowAmp * lowOsc.next(lowHz) + highAmp * highOsc.next(highHz);
    // Dropout times count from the tone's own start, in milliseconds.
    const double ms = static_cast<double>(i) * 1000.0 / kRate;
    const bool dropped = std::any_of(tone.dropouts.begin(), tone.dropouts.end(), [ms](const Dropout& d) {
      return ms >= d.atMs && ms < d.atMs + d.lengthMs;
    });
    // Dropped samples are left out, but both oscillators still advance, so the tone resumes in
    // phase after a gap. `out` must already reach start + length; makeDialling sizes it that way.
    if (!dropped) out[static_cast<std::size_t>(start + i)] += static_cast<float>(value);
  }
}

// Adds 350 + 440 Hz at `dbm0` per tone over the whole of `out`.
void addDialTone(std::vector<float>& out, double dbm0) {
  // Both tones take this same level, and their oscillators start at phase 0.
  const double amp = sineAmplitude(dbm0);
  Oscillator a;
  Oscillator b;
  for (float& sample : out) sample += static_cast<float>(amp * (a.next(350) + b.next(440)));
}

// Adds white noise at `dbm0` over the whole of `out`.
void addNoise(std::vector<float>& out, double dbm0, Random& random) {
  // A deviation with the same power as a sine at `dbm0`.
  const double deviation = noiseDeviation(dbm0);
  for (float& sample : out) sample += static_cast<float>(deviation * random.gaussian());
}

// Limits every sample to full scale, as a 16-bit line would.
void clip(std::vector<float>& samples) {
  for (float& sample : samples) sample = std::clamp(sample, -1.0f, 1.0f);
}

// A two-pole resonator with unity gain at 0 Hz, retuned sample by sample.
struct Resonator {
  double y1 = 0;
  double y2 = 0;
  // Filters one sample through a resonance at `hz` of bandwidth `bandwidth`.
  double filter(double x, double hz, double bandwidth) {
    // Pole radius from the bandwidth: a wider band gives a smaller r and faster decay.
    const double r = std::exp(-std::numbers::pi * bandwidth / kRate);
    const double c = 2 * r * std::cos(kTwoPi * hz / kRate);
    // The input gain (1 - c + r²) cancels the denominator at 0 Hz, so a constant input comes out
    // unchanged.
    const double y = (1 - c + r * r) * x + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Formant targets (Hz) of a few vowels.
constexpr std::array<std::array<double, 3>, 7> kVowels{{
    {730, 1090, 2440},
    {270, 2290, 3010},
    {300, 870, 2240},
    {530, 1840, 2480},
    {570, 840, 2410},
    {660, 1720, 2410},
    {440, 1020, 2240},
}};

// The state of the speech-like voice as it moves from sound to sound.
struct Voice {
  std::array<double, 3> formants{500, 1500, 2500};
  std::array<double, 3> targets{500, 1500, 2500};
  std::array<Resonator, 3> tract;
  Resonator hissShape;
  double pitch = 120;
  double pitchTarget = 120;
  double glottalPhase = 0;
  double tilt1 = 0;
  double tilt2 = 0;
  double lastTilt = 0;
  double lastHiss = 0;

  // One sample: voiced with weight `voicing`, hiss with weight `hiss`.
  double next(double voicing, double hiss, Random& random) {
    // Formants glide 0.4% of the remaining distance per sample and pitch 0.2%, so each new
    // syllable slides in rather than stepping.
    for (std::size_t i = 0; i < 3; ++i) formants[i] += (targets[i] - formants[i]) * 0.004;
    pitch += (pitchTarget - pitch) * 0.002;
    // The phase counts glottal periods; 1% Gaussian jitter on each step makes the pitch slightly
    // uneven.
    glottalPhase += pitch * (1 + 0.01 * random.gaussian()) / kRate;
    double pulse = 0;
    if (glottalPhase >= 1) {
      glottalPhase -= 1;
      pulse = 1;
    }
    // Two leaky integrators with factor 0.9 turn each single-sample pulse into a smooth, low-heavy
    // glottal wave.
    tilt1 = 0.9 * tilt1 + pulse;  // the glottal pulse, its highs rolled off
    tilt2 = 0.9 * tilt2 + tilt1;
    double voiced = voicing * (tilt2 - lastTilt);  // radiated from the lips: the difference
    lastTilt = tilt2;
    for (std::size_t i = 0; i < 3; ++i)
      voiced = tract[i].filter(voiced, formants[i], 60 + 40 * static_cast<double>(i));
    const double white = random.gaussian();
    // Differencing the white noise tilts it upward before the 3000 Hz, 1500 Hz wide resonance
    // shapes the hiss.
    const double hissed = hissShape.filter(white - lastHiss, 3000, 1500) * hiss;
    lastHiss = white;
    return voiced + hissed * 8;
  }
};

// One syllable of the voice into `out` from `at`; returns the sample after it.
std::size_t speakSyllable(std::vector<float>& out, std::size_t at, Voice& voice, double base,
                          Random& random) {
  // Half the syllables start with a 40 to 100 ms hiss; the rest are vowel only.
  const std::size_t hissLength =
      random.uniform() < 0.5 ? static_cast<std::size_t>(samplesOf(random.between(40, 100))) : 0;
  const std::size_t vowelLength = static_cast<std::size_t>(samplesOf(random.between(120, 280)));
  voice.targets = kVowels[static_cast<std::size_t>(random.uniform() * kVowels.size())];
  voice.pitchTarget = base * random.between(0.8, 1.25);
  // Each syllable's loudness lies between -6 and +6 dB.
  const double loudness = std::pow(10.0, random.between(-6, 6) / 20);
  const std::size_t ramp = static_cast<std::size_t>(samplesOf(20));
  for (std::size_t i = 0; i < hissLength + vowelLength && at + i < out.size(); ++i) {
    const bool voiced = i >= hissLength;
    const std::size_t k = voiced ? i - hissLength : i;
    const std::size_t length = voiced ? vowelLength : hissLength;
    // Each part fades in and out over 20 ms; k < length always holds here, so length - k is never
    // zero or negative.
    const double edge = std::min({1.0, static_cast<double>(k) / static_cast<double>(ramp),
                                  static_cast<double>(length - k) / static_cast<double>(ramp)});
    const double value = voice.next(voiced ? edge : 0, voiced ? 0 : edge * 0.3, random);
    // Assigned rather than added: syllables follow each other without overlapping and fall on
    // silence.
    out[at + i] = static_cast<float>(value * loudness);
  }
  // The sample after the syllable, even where the loop stopped at the end of `out`; callers
  // therefore compare the result with out.size().
  return at + hissLength + vowelLength;
}

// The partial amplitudes (relative to the fundamental) of an instrument, and whether they are harmonic.
struct Timbre {
  // Frequency multiples of the fundamental, matched index by index with amplitudes.
  std::vector<double> ratios;
  std::vector<double> amplitudes;
  double vibrato;  // relative depth at 5.5 Hz
};

// The instruments of the music-like material.
Timbre pickTimbre(Random& random) {
  // uniform() is below 1, so the index runs from 0 to 4 and default serves case 4.
  switch (static_cast<int>(random.uniform() * 5)) {
    case 0: return {{1, 2, 3}, {1, 0.25, 0.08}, 0.004};                                             // flute
    case 1: return {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12}, 0.005};  // string
    case 2: return {{1, 3, 5, 7, 9}, {1, 0.33, 0.2, 0.14, 0.11}, 0.0};       // clarinet
    case 3: return {{1, 2, 3, 4, 6, 8}, {1, 0.7, 0.5, 0.4, 0.3, 0.2}, 0.0};  // organ
    default: return {{1, 2.76, 5.4, 8.93}, {1, 0.6, 0.35, 0.2}, 0.0};        // bell
  }
}

// Plays one voice of notes into `out`: a random walk on a major scale from `lowNote` up.
void playVoice(std::vector<float>& out, int lowNote, Random& random) {
  constexpr std::array<int, 7> kScale{0, 2, 4, 5, 7, 9, 11};
  // The starting degree is 0 to 9, inside the 0 to 14 range of the walk.
  int degree = static_cast<int>(random.uniform() * 10);
  std::size_t at = 0;
  while (at < out.size()) {
    const Timbre timbre = pickTimbre(random);
    // Each note moves -2 to +2 scale steps and stays within two octaves and one note.
    degree = std::clamp(degree + static_cast<int>(random.uniform() * 5) - 2, 0, 14);
    const int midi = lowNote + 12 * (degree / 7) + kScale[static_cast<std::size_t>(degree % 7)];
    const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    // Notes last 125 to 750 ms, in 125 ms steps.
    const std::size_t length =
        static_cast<std::size_t>(samplesOf(125.0 * (1 + static_cast<int>(random.uniform() * 6))));
    std::vector<Oscillator> partials(timbre.ratios.size());
    for (Oscillator& p : partials) p.phase = random.between(0, kTwoPi);
    Oscillator vibrato;
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      // Envelope: a 20 ms rise, a decay from 1.0 toward 0.7 with an 80 ms time constant, and a 30
      // ms fade at the end of the note.
      const double envelope =
          std::min(1.0, t / 0.02) * (0.7 + 0.3 * std::exp(-t / 0.08)) *
          std::min(1.0, static_cast<double>(length - i) / static_cast<double>(samplesOf(30)));
      const double bend = 1 + timbre.vibrato * vibrato.next(5.5);
      double value = 0;
      for (std::size_t p = 0; p < partials.size(); ++p) {
        const double partialHz = hz * timbre.ratios[p] * bend;
        // Partials at or above 3800 Hz are left out, so no component is written above that
        // frequency.
        if (partialHz < 3800) value += timbre.amplitudes[p] * partials[p].next(partialHz);
      }
      // Added, so the four voices of makeMusicLike mix in the same buffer.
      out[at + i] += static_cast<float>(value * envelope);
    }
    at += length;
  }
}

// One G.711 mu-law code for a 16-bit sample.
std::uint8_t muLawCode(int pcm) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  const int sign = pcm < 0 ? 0x80 : 0;
  // The bias lets the exponent search below work on the magnitude alone. For example, pcm 1000
  // gives 1132, exponent 3 and mantissa 1, so the code is ~0x31 = 0xCE.
  const int magnitude = std::min(std::abs(pcm), kClip) + kBias;
  int exponent = 7;
  while (exponent > 0 && (magnitude & (0x80 << exponent)) == 0) --exponent;
  const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// The 16-bit sample a G.711 mu-law code stands for.
int muLawSample(std::uint8_t code) {
  const int bits = ~code & 0xFF;
  const int exponent = (bits >> 4) & 0x07;
  // Undoes the encoding at the middle of the step: code 0xCE decodes to ((8 + 132) << 3) - 132 =
  // 988, so 1000 comes back as 988.
  const int magnitude = ((((bits & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return (bits & 0x80) != 0 ? -magnitude : magnitude;
}

// A second-order section in direct form, designed as in the audio-EQ cookbook.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  // A high-pass (or low-pass) section at `hz` with quality `q`.
  static Biquad edge(double hz, double q, bool highPass) {
    const double w = kTwoPi * hz / kRate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    // The cookbook's b1 is -(1 + c)/a0 for a high-pass and (1 - c)/a0 for a low-pass. In both, b0
    // and b2 are half of |b1|, because 1 ± c is never negative.
    const double b1 = (highPass ? -(1 + c) : (1 - c)) / a0;
    const double b0 = std::fabs(b1) / 2;
    return {b0, b1, b0, -2 * c / a0, (1 - alpha) / a0};
  }
  // The next output sample.
  double filter(double x) {
    // a1 and a2 are subtracted, matching the signs stored by edge.
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

// The seed passes through scramble, so nearby seeds start from unrelated states.
Random::Random(std::uint64_t seed) : state_(scramble(seed ^ 0x6A09E667F3BCC909ull)) {}

// Steps the state by a fixed increment and returns the scrambled state, so each seed always gives
// the same sequence.
std::uint64_t Random::next() { return scramble(state_ += 0x9E3779B97F4A7C15ull); }

// The top 53 bits, scaled by 2^-53, give an evenly spaced value in [0, 1) that never reaches 1.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::gaussian() {
  // Taking 1 - uniform() keeps u1 in (0, 1], so log(u1) is always finite.
  const double u1 = 1.0 - uniform();
  const double u2 = uniform();
  // Box-Muller with the cosine branch only: each result uses two uniforms.
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

char Random::pick(const std::string& from) {
  // The index is floor(uniform × size), which stays below size.
  return from[static_cast<std::size_t>(uniform() * static_cast<double>(from.size()))];
}

// For example, -20 dBm0 gives 10^(-23.14/20) ≈ 0.0697 of full scale.
double sineAmplitude(double dbm0) { return std::pow(10.0, (dbm0 - kMaxSinePowerDbm0) / 20.0); }

// A sine's power is amplitude²/2, so noise with deviation A/√2 carries the same power as a sine of
// amplitude A.
double noiseDeviation(double dbm0) { return sineAmplitude(dbm0) / std::numbers::sqrt2; }

double noiseForSnr(double levelDbm0, double twistDb, double snrDb) {
  // Adds the two tones' powers in linear terms. For example, level -20 and twist 0 give 0.02,
  // about -17 dBm0; at an SNR of 20 dB the noise level is about -37 dBm0.
  const double power = std::pow(10.0, levelDbm0 / 10) + std::pow(10.0, (levelDbm0 + twistDb) / 10);
  return 10 * std::log10(power) - snrDb;
}

std::pair<double, double> keyFrequencies(char key) {
  static constexpr std::array<double, 4> kLow{697, 770, 852, 941};
  static constexpr std::array<double, 4> kHigh{1209, 1336, 1477, 1633};
  static const std::string kLayout = "123A456B789C*0#D";
  // The layout is read as a 4 by 4 grid: the row picks the low tone and the column the high one.
  // '9' sits at index 10, giving 852 and 1477 Hz.
  const std::size_t at = kLayout.find(key);
  // Any key outside the layout, '\0' included, throws invalid_argument.
  if (key == '\0' || at == std::string::npos)
    throw std::invalid_argument(std::string("not a DTMF key: ") + key);
  return {kLow[at / 4], kHigh[at % 4]};
}

Signal makeDialling(const std::vector<KeyPress>& tones, const LineConditions& line) {
  Random random(line.seed);
  // Each duration is rounded to samples separately, the same way as the positions below, so the
  // last tone's gap ends exactly at the buffer's end.
  std::int64_t total = samplesOf(line.leadMs);
  for (const KeyPress& tone : tones) total += samplesOf(tone.onMs) + samplesOf(tone.offMs);
  Signal signal;
  signal.samples.assign(static_cast<std::size_t>(total), 0.0f);
  std::int64_t at = samplesOf(line.leadMs);
  for (const KeyPress& tone : tones) {
    // Tone phases are drawn from `random` before any noise, so the same seed and tones always give
    // the same samples.
    addTonePair(signal.samples, at, tone, random);
    // Records the key with its first sample and the sample just after it.
    signal.tones.push_back({tone.key, at, at + samplesOf(tone.onMs)});
    at += samplesOf(tone.onMs) + samplesOf(tone.offMs);
  }
  // Dial tone and noise run over the whole signal, under the tones and in the gaps alike.
  if (line.dialToneDbm0) addDialTone(signal.samples, *line.dialToneDbm0);
  if (line.noiseDbm0) addNoise(signal.samples, *line.noiseDbm0, random);
  // Clipping comes last, so it limits the sum of tones, dial tone and noise.
  clip(signal.samples);
  return signal;
}

std::vector<KeyPress> tonesForKeys(const std::string& keys, const KeyPress& pattern) {
  std::vector<KeyPress> tones;
  for (char key : keys) {
    KeyPress tone = pattern;
    tone.key = key;
    tones.push_back(tone);
  }
  return tones;
}

std::vector<float> makeSpeechLike(double seconds, double levelDbm0, std::uint64_t seed) {
  Random random(seed);
  std::vector<float> out(static_cast<std::size_t>(samplesOf(seconds * 1000)), 0.0f);
  Voice voice;
  // The base pitch is chosen with equal odds from either 95 to 140 Hz or 180 to 240 Hz.
  const double base = random.uniform() < 0.5 ? random.between(95, 140) : random.between(180, 240);
  std::size_t at = 0;
  while (at < out.size()) {
    const int syllables = 1 + static_cast<int>(random.uniform() * 4);
    for (int s = 0; s < syllables && at < out.size(); ++s) at = speakSyllable(out, at, voice, base, random);
    // Groups of 1 to 4 syllables are separated by 60 to 300 ms pauses, left as zeros.
    at += static_cast<std::size_t>(samplesOf(random.between(60, 300)));
  }
  normalise(out, levelDbm0);
  return out;
}

std::vector<float> makeMusicLike(double seconds, double levelDbm0, std::uint64_t seed) {
  Random random(seed);
  std::vector<float> out(static_cast<std::size_t>(samplesOf(seconds * 1000)), 0.0f);
  // Four voices built on notes 43, 55, 67 and 74 are summed into one buffer before the level is
  // set.
  for (int lowNote : {43, 55, 67, 74}) playVoice(out, lowNote, random);
  normalise(out, levelDbm0);
  return out;
}

Signal makeBusyLine(double seconds, double snrDb, std::uint64_t seed) {
  Random random(seed);
  LineConditions line;
  line.seed = seed;
  // The noise level comes from a -20 dBm0 pair with no twist, while the tones themselves vary from
  // -20 to -5 dBm0.
  line.noiseDbm0 = noiseForSnr(-20, 0, snrDb);
  const double totalMs = seconds * 1000;
  double ms = line.leadMs;
  std::vector<KeyPress> tones;
  while (ms < totalMs) {
    // Bursts of 5 to 15 keys.
    const int keys = 5 + static_cast<int>(random.uniform() * 11);
    for (int k = 0; k < keys && ms < totalMs; ++k) {
      KeyPress tone;
      tone.key = random.pick("0123456789ABCD*#");
      tone.onMs = std::round(random.between(40, 80));
      tone.offMs = std::round(random.between(40, 80));
      tone.levelDbm0 = random.between(-20, -5);
      tone.twistDb = random.between(-4, 4);
      ms += tone.onMs + tone.offMs;
      tones.push_back(tone);
    }
    const double gapMs = std::round(random.between(100, 300));
    // The pause between bursts goes into the last tone's off time. The inner loop always runs at
    // least once, so tones is never empty here.
    tones.back().offMs += gapMs;
    ms += gapMs;
  }
  // Cuts the overshoot past `seconds` from the final gap, down to zero at most.
  if (!tones.empty()) tones.back().offMs = std::max(0.0, tones.back().offMs - (ms - totalMs));
  return makeDialling(tones, line);
}

void normalise(std::vector<float>& samples, double dbm0) {
  double sum = 0;
  std::size_t counted = 0;
  for (float s : samples) {
    // Exact zeros such as the speech pauses are left out of the measure, so silence does not lower
    // the measured level.
    if (s == 0.0f) continue;
    sum += static_cast<double>(s) * s;
    ++counted;
  }
  // An all-zero buffer is returned unchanged.
  if (counted == 0 || sum == 0) return;
  const double rms = std::sqrt(sum / static_cast<double>(counted));
  // Sets the RMS to the power of a sine at `dbm0`. For example, RMS 0.2 at -20 dBm0 gives a gain
  // of 0.0493 / 0.2 ≈ 0.246.
  const double gain = noiseDeviation(dbm0) / rms;
  for (float& s : samples) s = static_cast<float>(s * gain);
  clip(samples);
}

void muLawRoundTrip(std::vector<float>& samples) {
  for (float& sample : samples) {
    // Scales to 16-bit integers, so the line's quantisation is applied; 1000/32767 comes back as
    // 988/32767.
    const int pcm = static_cast<int>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    sample = static_cast<float>(muLawSample(muLawCode(pcm))) / 32767.0f;
  }
}

void telephoneBand(std::vector<float>& samples) {
  // Each Q pair, run in series, gives fourth-order Butterworth high-pass and low-pass edges.
  constexpr std::array<double, 2> kButterworthQ{0.5411961, 1.3065630};  // fourth order, as two sections
  std::vector<Biquad> sections;
  for (double q : kButterworthQ) {
    sections.push_back(Biquad::edge(300, q, true));
    sections.push_back(Biquad::edge(3400, q, false));
  }
  // Filter state starts at zero on each call, so the start of the buffer carries the filters'
  // settling.
  for (float& sample : samples) {
    double x = sample;
    for (Biquad& section : sections) x = section.filter(x);
    sample = static_cast<float>(x);
  }
}

std::vector<float> resampled(const std::vector<float>& samples, int rate) {
  // Returns a copy when no conversion is needed or there is nothing to convert.
  if (rate == kSampleRate || samples.empty()) return samples;
  const double ratio = rate / kRate;
  // Sixteen spare frames keep the converter from running short; the vector is cut to the frames
  // actually produced.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * ratio)) +
                         16);
  SRC_DATA data{};
  data.data_in = samples.data();
  data.input_frames = static_cast<long>(samples.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  // Mono conversion, since the last argument is one channel.
  const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
  if (error != 0) throw std::runtime_error(std::string("cannot resample: ") + src_strerror(error));
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  return out;
}

namespace {

// Writes `frames` of `channels` interleaved samples as a 16-bit WAV file.
void writeFrames(const std::string& path, const std::vector<float>& frames, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  // Makes the library clip out-of-range floats instead of letting them wrap in 16-bit output.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto count = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels));
  const sf_count_t written = sf_writef_float(file, frames.data(), count);
  const int closed = sf_close(file);
  // The file is closed before any error is thrown, so no handle is left open.
  if (written != count || closed != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void writeWav(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
  std::vector<float> frames;
  frames.reserve(samples.size() * static_cast<std::size_t>(channels));
  // Copies each sample into every channel.
  for (float s : samples) frames.insert(frames.end(), static_cast<std::size_t>(channels), s);
  writeFrames(path, frames, rate, channels);
}

void writeWavChannels(const std::string& path, const std::vector<std::vector<float>>& channels, int rate) {
  std::size_t longest = 0;
  for (const std::vector<float>& channel : channels) longest = std::max(longest, channel.size());
  // Channels shorter than the longest are padded with zeros.
  std::vector<float> frames(longest * channels.size(), 0.0f);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // Interleaved: frame i holds channel c at i × channelCount + c.
    for (std::size_t i = 0; i < channels[c].size(); ++i) frames[i * channels.size() + c] = channels[c][i];
  }
  writeFrames(path, frames, rate, static_cast<int>(channels.size()));
}

}  // namespace tonalog::dtmfsignal
