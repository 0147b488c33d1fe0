// The test audio generator: levels, keys, placement and reproducibility.
#include "DtmfSignal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonalog {
namespace {

using namespace dtmfsignal;

TEST(DtmfSignal, LevelsFollowTheDbm0Scale) {
  // 3.14 dBm0 is full-scale amplitude 1.0; 20 dB lower, at -16.86, the amplitude is 0.1.
  EXPECT_NEAR(sineAmplitude(3.14), 1.0, 1e-12);
  EXPECT_NEAR(sineAmplitude(-16.86), 0.1, 1e-12);
  // A unit sine has RMS sqrt(0.5), so noise at the same level gets that deviation.
  EXPECT_NEAR(noiseDeviation(3.14), std::sqrt(0.5), 1e-12);
  // With the second argument 0, the expected noise level is -10 + 10·log10(2) (about -6.99, twice
  // the power) minus 12, which is about -18.99.
  EXPECT_NEAR(noiseForSnr(-10, 0, 12), -10 + 10 * std::log10(2.0) - 12, 1e-12);
}

TEST(DtmfSignal, KeysHaveTheirRowAndColumnFrequencies) {
  // Row frequency first, then column; 'E' is not one of the keys.
  EXPECT_EQ(keyFrequencies('1'), (std::pair<double, double>{697, 1209}));
  EXPECT_EQ(keyFrequencies('0'), (std::pair<double, double>{941, 1336}));
  EXPECT_EQ(keyFrequencies('D'), (std::pair<double, double>{941, 1633}));
  EXPECT_THROW(keyFrequencies('E'), std::invalid_argument);
}

TEST(DtmfSignal, TonesLieWhereTheirPlacementSays) {
  KeyPress press;
  press.onMs = 50;
  press.offMs = 30;
  press.dropouts = {{20, 10}};
  LineConditions line;
  line.leadMs = 10;
  const Signal signal = makeDialling(tonesForKeys("12", press), line);
  ASSERT_EQ(signal.tones.size(), 2u);
  // At 8 samples per ms, the 10 ms lead puts the first tone at sample 80, and 50 ms of tone ends
  // it at 80 + 400 = 480.
  EXPECT_EQ(signal.tones[0].startSample, 80);
  EXPECT_EQ(signal.tones[0].endSample, 480);
  // Each key takes (50 + 30) × 8 = 640 samples, so the second tone starts at 80 + 640 = 720.
  EXPECT_EQ(signal.tones[1].startSample, 720);
  EXPECT_EQ(signal.samples.size(), 80u + 2 * 640u);
  EXPECT_EQ(signal.samples[79], 0.0f);
  EXPECT_NE(signal.samples[81], 0.0f);
  // Sample 250 is 170 samples, or 21.25 ms, into the tone, inside the 20 ms to 30 ms dropout.
  EXPECT_EQ(signal.samples[80 + 170], 0.0f);  // inside the dropout
  EXPECT_EQ(signal.samples[480], 0.0f);       // the pause
}

TEST(DtmfSignal, TheSameSeedGivesTheSameSamples) {
  LineConditions line;
  line.noiseDbm0 = -30;
  line.seed = 5;
  // The same line conditions and seed 5 must give identical noisy samples.
  EXPECT_EQ(makeDialling(tonesForKeys("9", KeyPress{}), line).samples,
            makeDialling(tonesForKeys("9", KeyPress{}), line).samples);
  EXPECT_EQ(makeSpeechLike(0.5, -12, 3), makeSpeechLike(0.5, -12, 3));
  // Calls that differ only in their last argument, 3 against 4, must give different samples.
  EXPECT_NE(makeMusicLike(0.5, -12, 3), makeMusicLike(0.5, -12, 4));
}

}  // namespace
}  // namespace tonalog
