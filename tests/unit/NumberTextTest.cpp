// The hexadecimal echo of typed port addresses and the rounding under it.
#include "base/NumberText.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace tonalog {
namespace {

// Negative values print their 32-bit two's complement pattern in upper case with no leading zeros:
// -1 gives FFFFFFFF, INT32_MIN gives 80000000, and 0 gives "0".
TEST(NumberText, HexTextOfThe32BitPattern) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {888, "378"},     {956, "3BC"},           {0, "0"}, {255, "FF"}, {2147483647, "7FFFFFFF"},
      {-1, "FFFFFFFF"}, {INT32_MIN, "80000000"}};
  for (const Case& c : cases) EXPECT_EQ(NumberText::hexText(c.value), c.text);
}

// Halves go to the even neighbour: 0.5 gives 0, 888.5 gives 888, 3.5 gives 4. 2147483520 is the
// largest float below 2^31. 2^31 itself does not fit, and neither does -2147483904, the next float
// below INT32_MIN.
TEST(NumberText, RoundToInt32GoesHalfToEvenAndRefusesValuesBeyond32Bits) {
  struct Case {
    float value;
    std::optional<std::int32_t> rounded;
  };
  const Case cases[] = {
      {0.5f, 0},
      {1.5f, 2},
      {2.5f, 2},
      {3.5f, 4},
      {-2.5f, -2},
      {888.4f, 888},
      {888.5f, 888},
      {888.6f, 889},
      {2147483520.0f, 2147483520},
      {2147483648.0f, {}},
      {-2147483648.0f, INT32_MIN},
      {-2147483904.0f, {}},
      {1e30f, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText::roundToInt32(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace tonalog
