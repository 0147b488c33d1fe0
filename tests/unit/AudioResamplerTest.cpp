// Rate conversion to 8000 samples a second, in pieces of any length.
#include "decoder/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "decoder/AudioSource.h"

namespace tonalog {
namespace {

// One second of a 1000 Hz sine at `rate`.
std::vector<float> secondOfSine(int rate) {
  std::vector<float> samples(static_cast<std::size_t>(rate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
  return samples;
}

// Rising zero crossings, skipping the converter's start.
int risingCrossings(const std::vector<float>& samples) {
  int crossings = 0;
  for (std::size_t i = 100; i < samples.size(); ++i)
    crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
  return crossings;
}

TEST(AudioResampler, ConvertsAnyRateToEightThousandKeepingFrequencies) {
  for (int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
    const std::vector<float> input = secondOfSine(rate);
    AudioResampler resampler(rate);
    std::vector<float> output;
    std::span<const float> rest(input);
    for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 % 1000 + 1) {
      const std::size_t n = std::min(piece, rest.size());
      resampler.convert(rest.first(n), n == rest.size(), output);
      rest = rest.subspan(n);
    }
    EXPECT_NEAR(static_cast<double>(output.size()), 8000.0, 8.0) << rate;
    EXPECT_NEAR(risingCrossings(output), 988, 2) << rate;  // 1000 a second, less the skipped start
  }
}

TEST(AudioResampler, PassesEightThousandThroughUnchanged) {
  const std::vector<float> input = secondOfSine(8000);
  AudioResampler resampler(8000);
  std::vector<float> output;
  resampler.convert(input, false, output);
  EXPECT_EQ(output, input);
}

TEST(AudioResampler, RefusesARateItCannotReach) { EXPECT_THROW(AudioResampler(10), AudioOpenError); }

}  // namespace
}  // namespace tonalog
