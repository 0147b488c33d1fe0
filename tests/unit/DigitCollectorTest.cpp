// The key routines: echo, dashes of North American numbers, the stored
// characters, and the flags.
#include "calls/DigitCollector.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

struct Collected {
  std::string echo;
  std::string stored;
  float longDistance;
};

// Feeds the keys (shown characters) of one call to their routines.
Collected collect(std::string_view keys) {
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen(model, display);
  CallState state;
  for (char key : keys) {
    const auto& rows = KeyTable::rows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const KeyRow& r) { return r.shownChar == key; });
    DigitCollector::addKey(*row, state, screen);
    EXPECT_EQ(state.sequenceOpen, 1.0f);
  }
  std::string stored;
  for (int i = 1; i <= static_cast<int>(state.digitCount); ++i)
    stored += state.digitSlots[static_cast<std::size_t>(i)];
  std::string echo = model.rowText(1);
  return Collected{echo.substr(0, echo.find_last_not_of(' ') + 1), stored, state.longDistance};
}

TEST(DigitCollector, EchoesWithDashesAndStoresTheKeysAlone) {
  struct Case {
    const char* keys;
    const char* echo;
    const char* stored;
    float longDistance;
  };
  const Case cases[] = {
      {"1", "1-", "1", 1},
      {"15558675309", "1-555-867-5309", "15558675309", 1},
      {"5550142", "555-0142", "5550142", 0},
      {"5558675309", "555-8675309", "5558675309", 0},          // one dash without a leading 1
      {"123456789012", "1-234-567-89012", "123456789012", 1},  // none after position 7
      {"*1555", "*15-55", "*1555", 0},                         // a 1 as key 2 is no long-distance call
      {"55A5", "55A5", "55A5", 0},                             // a letter in a dash position: no dash
      {"155#555", "1-55#555-", "155#555", 1},                  // # at position 4: no dash there
      {"C#*D", "C#*D", "c#*D", 0},                             // C shows capital and is stored small
      {"21", "21", "21", 0},
  };
  for (const Case& c : cases) {
    const Collected got = collect(c.keys);
    EXPECT_EQ(got.echo, c.echo) << c.keys;
    EXPECT_EQ(got.stored, c.stored) << c.keys;
    EXPECT_EQ(got.longDistance, c.longDistance) << c.keys;
  }
}

}  // namespace
}  // namespace tonalog
