// The key table and the poller: masking, the strobe, one key per held tone,
// and the port number of a status address.
#include "decoder/StatusPoller.h"

#include <gtest/gtest.h>

#include <set>

#include "Fakes.h"
#include "decoder/KeyTable.h"

namespace tonalog {
namespace {

using testing::RecordingReceiver;

// The key a raw register byte gives, or 0 when bit 7 says no tone.
char keyOfRawByte(std::uint8_t raw) {
  RecordingReceiver receiver({raw});
  StatusPoller poller(receiver, 889);
  const float statusByte = poller.readStatusByte();
  if (static_cast<int>(statusByte) & 128) return 0;
  return KeyTable::lookUp(statusByte).shownChar;
}

TEST(KeyTable, BitsZeroToTwoAreIgnoredAndBitSevenMeansNoTone) {
  struct Case {
    std::uint8_t raw;
    char key;
  };
  const Case cases[] = {
      {80, '0'}, {87, '0'}, {8, '1'},  {15, '1'}, {72, '9'}, {104, 'A'}, {112, 'B'}, {120, 'C'},
      {0, 'D'},  {7, 'D'},  {88, '*'}, {96, '#'}, {128, 0},  {208, 0},   {255, 0},   {135, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keyOfRawByte(c.raw), c.key) << int{c.raw};
}

TEST(KeyTable, SixteenDistinctRowsWithCodeTimesEight) {
  std::set<int> values;
  for (const KeyRow& row : KeyTable::rows()) {
    EXPECT_EQ(row.statusValue, row.receiverCode * 8);
    values.insert(row.statusValue);
    EXPECT_EQ(row.storedChar, row.shownChar == 'C' ? 'c' : row.shownChar);
  }
  EXPECT_EQ(values.size(), 16u);
}

TEST(StatusPoller, PortNumberRoundsHalfToEvenAndWrapsNegatives) {
  struct Case {
    float address;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {889, 889},      {888.5f, 888},      {889.5f, 890},  {889.6f, 890}, {-1, 65535},
      {-32768, 32768}, {65535, 65535},     {65536, {}},    {-32769, {}},  {40000, 40000},
      {0, 0},          {-32768.5f, 32768}, {65535.5f, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusPoller::portNumber(c.address), c.port) << c.address;
}

TEST(StatusPoller, ReadsAtItsPortAndMasksBitsZeroToTwo) {
  RecordingReceiver receiver({0xFF});
  StatusPoller poller(receiver, 633);
  EXPECT_EQ(poller.readStatusByte(), 248.0f);
  EXPECT_EQ(receiver.ports, std::vector<std::uint16_t>{633});
}

TEST(StatusPoller, ReleaseWaitEndsOnTheFirstReadWithBitSeven) {
  RecordingReceiver receiver({0, 7, 0x7F, 0x80});
  StatusPoller poller(receiver, 889);
  int checks = 0;
  EXPECT_EQ(poller.waitForRelease([&] {
    ++checks;
    return false;
  }),
            ReleaseResult::Released);
  EXPECT_EQ(receiver.ports.size(), 4u);
  EXPECT_EQ(checks, 4);  // the stop check runs after every read, the releasing one too
}

TEST(StatusPoller, ReleaseWaitStopsWhenTheStopCheckSaysSo) {
  RecordingReceiver receiver({0});  // a strobe that never returns
  StatusPoller poller(receiver, 889);
  int checks = 0;
  EXPECT_EQ(poller.waitForRelease([&] { return ++checks == 1000; }), ReleaseResult::Stopped);
  EXPECT_EQ(receiver.ports.size(), 1000u);
}

}  // namespace
}  // namespace tonalog
