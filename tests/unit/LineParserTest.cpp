// Number and text lines as the user types them, with the value or the failure
// each gives.
#include "console/LineParser.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tonalog {
namespace {

using Outcome = LineParseOutcome;

std::string_view outcomeName(Outcome outcome) {
  static constexpr std::string_view kNames[] = {"Value", "RedoFromStart", "Overflow", "TypeMismatch"};
  return kNames[static_cast<int>(outcome)];
}

struct NumberCase {
  std::string line;
  Outcome outcome;
  float value = 0.0f;  // checked only for Value
};

constexpr Outcome kValue = Outcome::Value;
constexpr Outcome kRedo = Outcome::RedoFromStart;
constexpr Outcome kOverflow = Outcome::Overflow;
constexpr Outcome kMismatch = Outcome::TypeMismatch;
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatTrueMin = std::numeric_limits<float>::denorm_min();

TEST(LineParser, NumberLines) {
  const NumberCase cases[] = {
      // No digits at all read as 0.
      {"", kValue, 0.0f},
      {"   ", kValue, 0.0f},
      {"-", kValue, 0.0f},
      {"+ ", kValue, 0.0f},
      {".", kValue, 0.0f},
      {"-.", kValue, 0.0f},
      // Nor do they with an exponent: the mantissa is 0, whatever the power.
      {"E", kValue, 0.0f},
      {"e", kValue, 0.0f},
      {"D", kValue, 0.0f},
      {"-e", kValue, 0.0f},
      {".e", kValue, 0.0f},
      {"E5", kValue, 0.0f},
      {".e5", kValue, 0.0f},
      {"+E+2", kValue, 0.0f},
      {" d 9 ", kValue, 0.0f},
      {"E99999", kValue, 0.0f},
      {"Dx", kRedo},
      {"EE", kRedo},
      // Plain decimals, with spaces around them.
      {"10000", kValue, 10000.0f},
      {"  42  ", kValue, 42.0f},
      {"+7", kValue, 7.0f},
      {"-3.5", kValue, -3.5f},
      {"888.5", kValue, 888.5f},
      {".25", kValue, 0.25f},
      {"7.", kValue, 7.0f},
      {"0.1", kValue, 0.1f},
      // Spaces inside the number are skipped when the number goes on.
      {"1 2", kValue, 12.0f},
      {"1 000", kValue, 1000.0f},
      {"- 5", kValue, -5.0f},
      {"1 e 3", kValue, 1000.0f},
      {"2 . 5 E - 1", kValue, 0.25f},
      {"1E 1 0", kValue, 1e10f},
      // Exponents after E or D, either case; no exponent digits count as 0.
      {"1e3", kValue, 1000.0f},
      {"1D3", kValue, 1000.0f},
      {"1d-2", kValue, 0.01f},
      {"1E", kValue, 1.0f},
      {"2e+", kValue, 2.0f},
      {"0e5", kValue, 0.0f},
      // The number ends where it cannot go on; what follows is stray.
      {"1.2.3", kRedo},
      {"--5", kRedo},
      {"+-5", kRedo},
      {"1e5.5", kRedo},
      {"10,000", kRedo},
      {"12abc", kRedo},
      {"abc", kRedo},
      {"\t5", kRedo},
      {"5 %", kRedo},
      // Significant digits beyond the 18th only scale the number; leading
      // zeros are not significant.
      {"123456789012345678901234", kValue, 1.2345679e23f},
      {"12345678901234567890.5", kValue, 1.2345679e19f},
      {"1.0000000000000000000000001", kValue, 1.0f},
      {"0.000000000000000000001234", kValue, 1.234e-21f},
      {std::string(300, '0') + "1", kValue, 1.0f},
      {"1" + std::string(38, '0'), kValue, 1e38f},
      {"1" + std::string(39, '0'), kOverflow},
      // Read as a double first, then rounded to a float: the double nearest
      // this number is 1 + 2^-24, exactly half way, which goes to the even 1.
      {"1.00000005960464477539063", kValue, 1.0f},
      // Around the double half way between 1 + 2^-24 and the next double up,
      // 1.000000059604644886...: the 18th digit lifts the number above it, so
      // the float rounds up; a 19th digit does not count.
      {"1.00000005960464489", kValue, 0x1.000002p0f},
      {"1.000000059604644887", kValue, 1.0f},
      // The float's limits.
      {"3.4028235E38", kValue, kFloatMax},
      {"-3.4028235E38", kValue, -kFloatMax},
      {"3.4028236E38", kOverflow},
      {"1E39", kOverflow},
      {"-1E39", kOverflow},
      {"1E309", kOverflow},
      // Near 2^24 floats are 1 apart below it and 2 above: a half way
      // number goes to the even neighbour, which is 2^24 on both sides.
      {"16777215.5", kValue, 16777216.0f},
      {"16777217", kValue, 16777216.0f},
      {"16777217.5", kValue, 16777218.0f},
      {"0.99999999", kValue, 1.0f},
      {"1e-45", kValue, kFloatTrueMin},
      {"7e-46", kValue, 0.0f},
      {"1e-50", kValue, 0.0f},
      {"1e-400", kValue, 0.0f},
      // Huge exponent digit strings.
      {"1e" + std::string(400, '9'), kOverflow},
      {"1e-" + std::string(400, '9'), kValue, 0.0f},
      {"0e" + std::string(400, '9'), kValue, 0.0f},
      {"0." + std::string(400, '0') + "1e401", kValue, 1.0f},
      // Type characters directly behind the number.
      {"5!", kValue, 5.0f},
      {"5#", kValue, 5.0f},
      {"5.5#", kValue, 5.5f},
      {"5%", kValue, 5.0f},
      {"32767%", kValue, 32767.0f},
      {"-32768%", kValue, -32768.0f},
      {"32768%", kMismatch},
      {"40000%", kMismatch},
      {"5.5%", kMismatch},
      {"5.%", kMismatch},
      {"1E2%", kMismatch},
      {"2147483647&", kValue, 2147483647.0f},
      {"-2147483648&", kValue, -2147483648.0f},
      {"2147483648&", kMismatch},
      {"3000000000&", kMismatch},
      {"5!!", kRedo},
      {"5%  ", kValue, 5.0f},
      // A type character that does not fit comes first, then what follows
      // the number, and only then its size.
      {"5.5%x", kMismatch},
      {"1E39%", kMismatch},
      {"1" + std::string(40, '0') + "%", kMismatch},
      {"1E39&", kMismatch},
      {"1E39,5", kRedo},
      {"1e39abc", kRedo},
      {"1E400x", kRedo},
      {"1E39#", kOverflow},
      {"1E39!  ", kOverflow},
      // Integers in base 16 and 8: up to 16 bits as a 16-bit two's
      // complement integer, then up to 32 bits as a 32-bit one.
      {"&H378", kValue, 888.0f},
      {"&h378", kValue, 888.0f},
      {"&HfF", kValue, 255.0f},
      {" &H1F ", kValue, 31.0f},
      {"&H7FFF", kValue, 32767.0f},
      {"&H8000", kValue, -32768.0f},
      {"&HFFFF", kValue, -1.0f},
      {"&H0000000000FFFF", kValue, -1.0f},
      {"&H10000", kValue, 65536.0f},
      {"&H7FFFFFFF", kValue, 2147483647.0f},
      {"&H80000000", kValue, -2147483648.0f},
      {"&HFFFFFFFF", kValue, -1.0f},
      {"&H100000000", kOverflow},
      {"&H123456789ABCDEF0123", kOverflow},
      {"&H100000000,", kRedo},
      {"&H100000000%", kMismatch},
      {"&H100000000!", kOverflow},
      {"&O17", kValue, 15.0f},
      {"&o17", kValue, 15.0f},
      {"&17", kValue, 15.0f},
      {"&O177777", kValue, -1.0f},
      {"&O37777777777", kValue, -1.0f},
      {"&O40000000000", kOverflow},
      {"&H", kValue, 0.0f},
      {"&", kValue, 0.0f},
      {"&O18", kRedo},
      {"&9", kRedo},
      {"&H1G", kRedo},
      {"&H 10", kRedo},
      {"& H10", kRedo},
      {"-&H10", kRedo},
      {"&HFFFF%", kValue, -1.0f},
      {"&H10000%", kMismatch},
      {"&HFFFFFFFF&", kValue, -1.0f},
  };
  for (const NumberCase& c : cases) {
    const NumberLine result = parseNumberLine(c.line);
    EXPECT_EQ(outcomeName(result.outcome), outcomeName(c.outcome)) << '"' << c.line << '"';
    if (c.outcome == kValue && result.outcome == kValue) {
      EXPECT_EQ(result.value, c.value) << '"' << c.line << '"';
    }
  }
}

TEST(LineParser, TextLines) {
  struct Case {
    std::string_view line;
    std::optional<std::string> text;  // nullopt: the line fails
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"   n  ", "n"},
      {"Yes", "Yes"},
      {"Hello World  ", "Hello World"},
      {"a\"b", "a\"b"},
      {"Y,N", std::nullopt},
      {",", std::nullopt},
      {"a ,", std::nullopt},
      // Quoted texts keep their spaces and commas.
      {"\"y\"", "y"},
      {"\"y", "y"},
      {"\"open  ", "open  "},
      {"\"\"", ""},
      {"\"", ""},
      {"\"a,b\"", "a,b"},
      {"  \"  spaced  \"  ", "  spaced  "},
      // Behind the closing quote only spaces may stand.
      {"\"y\" x", std::nullopt},
      {"\"a\",", std::nullopt},
      {"\"a\"\"b\"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTextLine(c.line), c.text) << '"' << c.line << '"';
}

}  // namespace
}  // namespace tonalog
