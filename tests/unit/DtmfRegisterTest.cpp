// The card's status byte as tone starts and ends set it.
#include "decoder/DtmfRegister.h"

#include <gtest/gtest.h>

#include "decoder/KeyTable.h"

namespace tonalog {
namespace {

// Tone-start event for `key` with sample 0; the tone-end event below carries no key.
DtmfEvent on(char key) { return {DtmfEvent::Kind::ToneOn, key, 0}; }
DtmfEvent off() { return {DtmfEvent::Kind::ToneOff, 0, 0}; }

TEST(DtmfRegister, EachKeyShowsItsCodeWithTheStrobeLowAndKeepsItAfterward) {
  const std::string keys = "1234567890*#ABCD";
  // Codes in key order: '0' is 10 and 'D' is 0; the code sits three bits up, so '5' gives 5 << 3 =
  // 40 while the tone lasts.
  const std::uint8_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  DtmfRegister status;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    status.apply(on(keys[i]));
    EXPECT_EQ(status.value(), codes[i] << 3) << keys[i];
    // The byte, passed as a float, must map back through KeyTable to the same key.
    EXPECT_EQ(KeyTable::lookUp(static_cast<float>(status.value())).shownChar, keys[i]);
    status.apply(off());
    // Tone end sets bit 7 (128) and keeps the code, so '5' gives 128 | 40 = 168.
    EXPECT_EQ(status.value(), 128 | codes[i] << 3) << keys[i];
  }
}

// Idle means bit 7 set and code zero, which is 128.
TEST(DtmfRegister, StartsIdleWithCodeZero) { EXPECT_EQ(DtmfRegister().value(), 128); }

TEST(DtmfRegister, ALostLineLeavesTheByteAsItWas) {
  DtmfRegister status;
  status.apply(on('7'));
  // After '7', the line-lost event must leave 7 << 3 = 56 with bit 7 still clear.
  status.apply({DtmfEvent::Kind::LineLost, 0, 0});
  EXPECT_EQ(status.value(), 7 << 3);
}

TEST(DtmfRegister, OnlyTheSixteenKeysHaveCodes) {
  // 'E' and the null character are outside the sixteen keys, so codeOf throws.
  EXPECT_THROW(DtmfRegister::codeOf('E'), std::invalid_argument);
  EXPECT_THROW(DtmfRegister::codeOf('\0'), std::invalid_argument);
}

}  // namespace
}  // namespace tonalog
