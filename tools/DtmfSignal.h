// Test audio for the DTMF receiver, at 8000 samples a second.
//
// A dialling is a list of key tones as a telephone sends them, each with its
// own duration, pause, level, twist and frequency deviation, and dropouts
// (silences cut into a tone); the line adds white noise and, if asked, dial
// tone for the whole length. Talk-off material is sound that must give no key:
// a speech-like voice (pulse source through moving formants, with hiss for
// the consonants) and music-like chords of harmonic instruments. All
// randomness comes from one seeded generator of this file's own, so a
// description and a seed give the same samples on every machine.
//
// Levels are in dBm0: a sine of amplitude 1.0 (full scale) is +3.14 dBm0.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tonalog::dtmfsignal {

inline constexpr int kSampleRate = 8000;

// A silence cut into a tone, from `atMs` after the tone's start.
struct Dropout {
  double atMs = 0;
  double lengthMs = 0;
};

// One key press as sent.
struct KeyPress {
  char key = '1';
  double onMs = 80;
  double offMs = 80;         // the pause after the tone
  double levelDbm0 = -10;    // the low-group tone
  double twistDb = 0;        // high-group level minus low-group level
  double lowDeviation = 0;   // relative frequency error of the low tone (0.015 is +1.5%)
  double highDeviation = 0;  // the same for the high tone
  std::vector<Dropout> dropouts;
};

// What the line adds, and where the first tone starts.
struct LineConditions {
  double leadMs = 100;                 // silence before the first tone
  std::optional<double> noiseDbm0;     // white noise over the whole band
  std::optional<double> dialToneDbm0;  // 350 + 440 Hz throughout, per tone
  std::uint64_t seed = 1;
};

// Where a tone lies in the samples.
struct TonePlacement {
  char key;
  std::int64_t startSample;
  std::int64_t endSample;  // one past the last sample
};

struct Signal {
  std::vector<float> samples;
  std::vector<TonePlacement> tones;
};

// A small seeded generator, the same on every platform.
class Random {
 public:
  // Seeds are mixed first, so that nearby seeds give unrelated streams.
  explicit Random(std::uint64_t seed);
  // The next 64 random bits.
  std::uint64_t next();
  // Uniform in [0, 1).
  double uniform();
  // Uniform in [low, high).
  double between(double low, double high) { return low + (high - low) * uniform(); }
  // Standard normal.
  double gaussian();
  // One element of a non-empty string.
  char pick(const std::string& from);

 private:
  std::uint64_t state_;
};

// The amplitude of a sine at `dbm0`.
double sineAmplitude(double dbm0);
// The standard deviation of white noise whose power is `dbm0`.
double noiseDeviation(double dbm0);
// The noise level that gives `snrDb` against a tone pair at `levelDbm0` with `twistDb`.
double noiseForSnr(double levelDbm0, double twistDb, double snrDb);
// The low and high frequencies of a key, 0-9 A-D * #; throws for anything else.
std::pair<double, double> keyFrequencies(char key);

// The samples of a dialling on a line.
Signal makeDialling(const std::vector<KeyPress>& tones, const LineConditions& line);
// Every key of `keys` as a copy of `pattern`.
std::vector<KeyPress> tonesForKeys(const std::string& keys, const KeyPress& pattern);
// `seconds` of a speech-like voice around `levelDbm0`.
std::vector<float> makeSpeechLike(double seconds, double levelDbm0, std::uint64_t seed);
// `seconds` of music-like chords around `levelDbm0`.
std::vector<float> makeMusicLike(double seconds, double levelDbm0, std::uint64_t seed);
// `seconds` of a busy line, for throughput runs: calls of 5 to 15 random keys,
// tones and pauses of 40 to 80 ms, levels of -20 to -5 dBm0 with up to 4 dB of
// twist either way, 100 to 300 ms between calls, and white noise `snrDb` below
// the weakest tone pair (about 7 keys a second).
Signal makeBusyLine(double seconds, double snrDb, std::uint64_t seed);

// Scales `samples` so that their mean power over the non-silent part is
// `dbm0`, then limits them to full scale.
void normalise(std::vector<float>& samples, double dbm0);
// Sends `samples` through a G.711 mu-law channel: each becomes the nearest
// 8-bit code (after limiting to full scale, +3.14 dBm0) and back.
void muLawRoundTrip(std::vector<float>& samples);
// Band-limits `samples` as a telephone channel does: 300 to 3400 Hz, with
// fourth-order Butterworth edges.
void telephoneBand(std::vector<float>& samples);

// The 8000 Hz `samples` converted to `rate` samples a second.
std::vector<float> resampled(const std::vector<float>& samples, int rate);
// Writes samples at `rate` as a 16-bit WAV file, the same on each of `channels`;
// throws std::runtime_error on failure.
void writeWav(const std::string& path, const std::vector<float>& samples, int rate = kSampleRate,
              int channels = 1);
// Writes one channel for each of `channels` (padded with silence to the longest) as a 16-bit WAV file.
void writeWavChannels(const std::string& path, const std::vector<std::vector<float>>& channels,
                      int rate = kSampleRate);

}  // namespace tonalog::dtmfsignal
