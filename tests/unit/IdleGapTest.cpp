// The silence that ends a call, in seconds, as the idle passes the decoder
// loop counts: at the pace of a live run, or one pass a sample in batch decoding.
#include "calls/IdleGap.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

TEST(IdleGap, SecondsBecomeThePassesOfThePace) {
  struct Case {
    double seconds;
    std::uint32_t pace;
    float passes;
  };
  const Case cases[] = {
      {2, PassPacer::kDefaultPace, 20000},
      {0.5, 1000, 500},
      {1, PassPacer::kUnpaced, 10000},  // unpaced: counted at the default pace
      {0.001, 100, 1},                  // never less than one pass
      {0.125, 100, 13},                 // 12.5 passes, rounded
      {1677.7216, PassPacer::kDefaultPace, kLongestFloatCount},
      {16.777216, PassPacer::kFastestPace, kLongestFloatCount},
      {20, PassPacer::kFastestPace, kLongestFloatCount},  // never beyond what the idle count reaches
  };
  for (const Case& c : cases)
    EXPECT_EQ(IdleGap::passesAtPace(c.seconds, c.pace), c.passes) << c.seconds << " s at " << c.pace;
  EXPECT_EQ(IdleGap::passes(2097.152, 8000), kLongestFloatCount);  // batch decoding: one pass a sample
  EXPECT_EQ(IdleGap::longestSeconds(8000), 2097.152);
}

}  // namespace
}  // namespace tonalog
