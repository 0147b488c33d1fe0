// The silence that ends a call, given in seconds in every way of running
// (--gap) and kept by the decoder loop as a count of idle passes: at N passes
// a second a gap of s seconds is s * N passes, rounded, at least one, and at
// most the idle count's limit (2^24), which sets the longest gap at each pace.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/FloatCount.h"
#include "calls/PassPacer.h"

namespace tonalog::IdleGap {

inline constexpr double kDefaultSeconds = 2;
inline constexpr double kShortestSeconds = 0.001;

// The longest gap the idle count can reach at `passesPerSecond`.
constexpr double longestSeconds(double passesPerSecond) {
  return static_cast<double>(kLongestFloatCount) / passesPerSecond;
}

// The idle passes that stand for `seconds` at `passesPerSecond`.
inline float passes(double seconds, double passesPerSecond) {
  return static_cast<float>(
      std::clamp(std::round(seconds * passesPerSecond), 1.0, static_cast<double>(kLongestFloatCount)));
}

// The passes a second that a gap is counted in at `pace`: the pace itself,
// or unpaced (--pace max), where a pass lasts what the machine takes, the
// default pace's, so the gap lasts as long as that many passes take there.
constexpr double passesPerSecond(std::uint32_t pace) {
  return pace == PassPacer::kUnpaced ? PassPacer::kDefaultPace : pace;
}

// The idle passes that stand for `seconds` in a live run at `pace`.
inline float passesAtPace(double seconds, std::uint32_t pace) {
  return passes(seconds, passesPerSecond(pace));
}

}  // namespace tonalog::IdleGap
