// Counts kept in 32-bit floats, as the decoder loop keeps its idle count:
// adding 1 is exact up to 2^24, where x + 1 rounds back to x and the count
// stops. A delay, compared with such a count, can tag a call only when it is
// a whole number from 1 to this limit.
#pragma once

namespace tonalog {

inline constexpr float kLongestFloatCount = 16'777'216;  // 2^24

}  // namespace tonalog
