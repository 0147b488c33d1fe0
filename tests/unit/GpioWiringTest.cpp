// The description of a receiver on GPIO lines: the chip, the five lines,
// the inverted ones, and a message naming the option for each mistake.
#include "decoder/GpioWiring.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

// The parse takes the options in any order after the chip and ignores letter case in line names,
// so case 2 lists std first and still yields offsets {4, 3, 2, 1, 0} in q1..std order. A bare
// active-low inverts all five lines, and active-low=NAME inverts only that one.
TEST(GpioWiring, ReadsTheChipTheLinesAndTheInvertedOnes) {
  struct Case {
    const char* text;
    const char* chip;
    // The expected offsets are always in q1, q2, q3, q4, std order, whatever order the text gives
    // them in.
    std::array<unsigned, kGpioSignals> offsets;  // q1 q2 q3 q4 std
    // Compared as a five-letter string so that a mismatch prints as one readable line instead of
    // an array of bools.
    const char* activeLow;                       // one letter a signal, q1 first: L inverted, - not
  };
  // Naming a line twice in active-low=, as q2 is here, is accepted rather than refused. Offset 0
  // and 4294967295, the largest unsigned 32-bit value, are both accepted, while 4294967296 is
  // refused below.
  const Case cases[] = {
      {"gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23", "gpiochip0", {17, 18, 27, 22, 23}, "-----"},
      {"/dev/gpiochip4,std=0,q4=1,q3=2,q2=3,q1=4", "/dev/gpiochip4", {4, 3, 2, 1, 0}, "-----"},
      {"pinctrl-bcm2711,Q1=5,Q2=6,Q3=13,Q4=19,StD=26", "pinctrl-bcm2711", {5, 6, 13, 19, 26}, "-----"},
      {"0,q1=1,q2=2,q3=3,q4=4,std=5,active-low", "0", {1, 2, 3, 4, 5}, "LLLLL"},
      {"0,q1=1,q2=2,active-low=std,q3=3,q4=4,std=5", "0", {1, 2, 3, 4, 5}, "----L"},
      {"0,q1=1,q2=2,q3=3,q4=4,std=5,active-low=q2,active-low=Q4,active-low=q2",
       "0",
       {1, 2, 3, 4, 5},
       "-L-L-"},
      {"0,q1=4294967295,q2=0,q3=3,q4=4,std=5", "0", {4294967295U, 0, 3, 4, 5}, "-----"},
  };
  for (const Case& c : cases) {
    // The text starts at the chip; the messages quote it after a "gpio:" prefix that this function
    // does not see.
    const GpioWiring wiring = parseGpioWiring(c.text);
    EXPECT_EQ(wiring.chip, c.chip) << c.text;
    EXPECT_EQ(wiring.offsets, c.offsets) << c.text;
    std::string activeLow;
    // Builds one letter per signal from wiring.activeLow, in the same q1..std order as the
    // offsets.
    for (bool low : wiring.activeLow) activeLow += low ? 'L' : '-';
    EXPECT_EQ(activeLow, c.activeLow) << c.text;
  }
}

TEST(GpioWiring, EachMistakeIsNamed) {
  // Missing lines are listed in q1..std order. A bare "std" counts as an unknown option, not a
  // missing value. Spaces, signs, hex and empty offsets are refused, with the option quoted
  // exactly as typed. A repeat is caught regardless of case but reported in lowercase ("Q1=7"
  // gives "q1 is given twice"). A shared offset names the first two lines that hold it: q2, q3 and
  // q4 all on 3 reports only q2 and q3.
  const std::pair<const char*, const char*> cases[] = {
      {"", "gpio: needs a chip before the lines, e.g. gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
      {",q1=1,q2=2,q3=3,q4=4,std=5",
       "gpio: needs a chip before the lines, e.g. gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
      {"gpiochip0",
       "gpio: no line given for q1, q2, q3, q4, std (each of q1, q2, q3, q4 and std needs one, "
       "e.g. gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23)"},
      {"gpiochip0,q1=1,q2=2,q4=4",
       "gpio: no line given for q3, std (each of q1, q2, q3, q4 and std needs one, "
       "e.g. gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23)"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,q5=6",
       "gpio: unknown option 'q5=6' (use q1=N, q2=N, q3=N, q4=N, std=N, active-low or active-low=LINE)"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std",
       "gpio: unknown option 'std' (use q1=N, q2=N, q3=N, q4=N, std=N, active-low or active-low=LINE)"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,dialtone",
       "gpio: unknown option 'dialtone' (use q1=N, q2=N, q3=N, q4=N, std=N, active-low or active-low=LINE)"},
      {"gpiochip0,q1=x,q2=2,q3=3,q4=4,std=5", "gpio: q1=x: a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=-2,q3=3,q4=4,std=5", "gpio: q2=-2: a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=2,q3=3 ,q4=4,std=5", "gpio: q3=3 : a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=0x4,std=5", "gpio: q4=0x4: a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=", "gpio: std=: a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=4294967296",
       "gpio: std=4294967296: a line offset is a whole number, 0 or more"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,Q1=7", "gpio: q1 is given twice"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,",
       "gpio: an empty option (two commas in a row, or one at the end)"},
      {"gpiochip0,,q1=1,q2=2,q3=3,q4=4,std=5",
       "gpio: an empty option (two commas in a row, or one at the end)"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,active-low=q5",
       "gpio: active-low=q5 names no line (use q1, q2, q3, q4 or std)"},
      {"gpiochip0,q1=1,q2=2,q3=3,q4=4,std=5,active-low=",
       "gpio: active-low= names no line (use q1, q2, q3, q4 or std)"},
      {"gpiochip0,q1=17,q2=18,q3=27,q4=22,std=17", "gpio: q1 and std are both line 17"},
      {"gpiochip0,q1=1,q2=3,q3=3,q4=3,std=5", "gpio: q2 and q3 are both line 3"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parseGpioWiring(text);
      // ADD_FAILURE rather than FAIL, so the loop goes on to check the remaining cases.
      ADD_FAILURE() << "accepted '" << text << "', expected: " << message;
    } catch (const GpioError& error) {
      // The whole message must match. Any exception other than GpioError is not caught here and
      // ends the test.
      EXPECT_EQ(std::string(error.what()), message) << text;
    }
  }
}

}  // namespace
}  // namespace tonalog
