// The receiver on GPIO lines against a fake system that records every call:
// the byte the five levels make, how a chip is found by path, number, name
// and label, the requests, which reads make system calls on each path, and
// the message of every failure. The keys a run hears are in GpioKeysTest.
#include "decoder/GpioReceiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "FakeGpioSystem.h"
#include "base/RunTimeError.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"

namespace tonalog {
namespace {

using namespace tonalog::testing;
using Levels = std::array<int, kGpioSignals>;  // q1 q2 q3 q4 std
using std::chrono::milliseconds;

TEST(GpioReceiverByte, TheLevelsMakeTheCardsStatusByte) {
  struct Case {
    Levels levels;
    std::array<bool, kGpioSignals> activeLow;
    std::uint8_t byte;
  };
  constexpr std::array<bool, kGpioSignals> kHigh{};
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, kHigh, 0x87},  // no tone, code 0: strobe bit high, bits 0-2 set
      {{1, 0, 0, 0, 0}, kHigh, 0x8F},  // Q1 is bit 3
      {{0, 1, 0, 0, 0}, kHigh, 0x97},  // Q2 is bit 4
      {{0, 0, 1, 0, 0}, kHigh, 0xA7},  // Q3 is bit 5
      {{0, 0, 0, 1, 0}, kHigh, 0xC7},  // Q4 is bit 6
      {{0, 0, 0, 0, 1}, kHigh, 0x07},  // StD high: a tone, bit 7 clear
      {{1, 1, 1, 1, 1}, kHigh, 0x7F},
      {{1, 0, 1, 0, 1}, kHigh, 0x2F},  // key 5 sounding
      {{1, 1, 1, 1, 1}, {true, true, true, true, true}, 0x87},
      {{0, 0, 0, 0, 0}, {true, true, true, true, true}, 0x7F},
      {{1, 0, 1, 0, 0}, {false, false, false, false, true}, 0x2F},  // only StD inverted
      {{1, 1, 0, 1, 1}, {true, false, false, true, false}, 0x17},   // Q1 and Q4 inverted: code 2
      {{2, 0, 0, 0, 7}, kHigh, 0x0F},                               // any level but 0 is high
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpioStatusByte(c.levels, c.activeLow), c.byte)
        << ::testing::PrintToString(c.levels) << " inverted " << ::testing::PrintToString(c.activeLow);
  }
}

// Every key, its code wired onto Q1-Q4 with StD high, reads back through the
// poller's mask as that key's row of the key table.
TEST(GpioReceiverByte, EveryKeysCodeReadsBackAsThatKey) {
  for (const KeyRow& row : KeyTable::rows()) {
    Levels levels{};
    for (std::size_t bit = 0; bit < 4; ++bit) levels[bit] = (row.receiverCode >> bit) & 1;
    levels[kStD] = 1;
    const std::uint8_t byte = gpioStatusByte(levels, {});
    EXPECT_EQ(byte & kStrobeMask, 0) << row.shownChar;
    EXPECT_EQ(KeyTable::lookUp(static_cast<float>(byte & kStatusMask)).shownChar, row.shownChar);
    levels[kStD] = 0;
    EXPECT_EQ(gpioStatusByte(levels, {}) & kStrobeMask, kNoTone) << row.shownChar;
  }
}

TEST(GpioReceiverChip, IsFoundByPathNumberNameOrLabel) {
  struct Case {
    const char* chip;
    std::vector<std::string> calls;  // up to the request
    int chip1OpenError = 0;
  };
  const Case cases[] = {
      {"gpiochip1", {"open /dev/gpiochip1"}},
      {"1", {"open /dev/gpiochip1"}},
      {"/dev/gpiochip1", {"open /dev/gpiochip1"}},
      {"raspberrypi-exp-gpio", {"open /dev/gpiochip0", "close gpiochip0", "open /dev/gpiochip1"}},
      {"gpio-sim.0-node0",
       {"open /dev/gpiochip0", "close gpiochip0", "open /dev/gpiochip1", "close gpiochip1",
        "open /dev/gpiochip10"}},
      {"gpio-sim.0-node0",
       {"open /dev/gpiochip0", "close gpiochip0", "open /dev/gpiochip1", "open /dev/gpiochip10"},
       EACCES},  // a chip the user may not open is passed over
  };
  for (const Case& c : cases) {
    FakeGpioSystem system = boardSystem();
    system.chip("gpiochip1").openError = c.chip1OpenError;
    const GpioReceiver receiver(system, parseGpioWiring(std::string(c.chip) + ",q1=0,q2=1,q3=2,q4=3,std=4"));
    std::vector<std::string> expected = c.calls;
    expected.insert(expected.end(), {"request 0 1 2 3 as tonalog", "edges 4 as tonalog"});
    EXPECT_EQ(system.calls, expected) << c.chip;
  }
}

// The module's code for `key` on Q1-Q4, and StD high, as set at `at`.
void soundKey(FakeLines& lines, std::chrono::nanoseconds at, unsigned code) {
  for (unsigned bit = 0; bit < 4; ++bit)
    lines.schedule(at, kHeaderQ[bit], static_cast<int>((code >> bit) & 1));
  lines.schedule(at, kHeaderStD, 1);
}

std::vector<std::string> callsSince(const FakeGpioSystem& system, std::size_t first) {
  return std::vector<std::string>(system.calls.begin() + static_cast<std::ptrdiff_t>(first),
                                  system.calls.end());
}

// Where the chip tells StD's edges: Q is read once after each tone's start,
// and a read of the register makes no call at all.
TEST(GpioReceiverEdges, ReadsQOncePerToneAndNothingPerRead) {
  FakeGpioSystem system = boardSystem();
  FakeLines& lines = system.chip("gpiochip0").lines;
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  EXPECT_EQ(receiver.recommendedPace(), std::nullopt);
  receiver.acquire(889);
  ASSERT_EQ(receiver.wakeDescriptor(), lines.wake);
  EXPECT_EQ(callsSince(system, 0),
            (std::vector<std::string>{"open /dev/gpiochip0", "request 17 18 27 22 as tonalog",
                                      "edges 23 as tonalog", "take", "level 23"}));
  const std::size_t opened = system.calls.size();
  soundKey(lines, milliseconds(10), 5);
  lines.schedule(milliseconds(60), kHeaderStD, 0);
  std::vector<int> bytes;
  for (const auto t :
       {milliseconds(5), milliseconds(10), milliseconds(30), milliseconds(60), milliseconds(70)}) {
    lines.advanceTo(t);
    receiver.takeWake();
    for (int read = 0; read < 3; ++read) bytes.push_back(receiver.readPortByte(889));
  }
  EXPECT_EQ(bytes, (std::vector<int>{0x87, 0x87, 0x87, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0xAF, 0xAF, 0xAF,
                                     0xAF, 0xAF, 0xAF}));
  EXPECT_EQ(callsSince(system, opened),
            (std::vector<std::string>{"take", "take", "read 17 18 27 22", "take", "take", "take", "take"}));
}

// A loop that does not wait (no pace, or behind its pace) never has a wait
// cut short by an edge: the reads look themselves, once in 1,000 that had
// nothing to show.
TEST(GpioReceiverEdges, ReadsLookThemselvesWhenNoWaitIsCutShort) {
  FakeGpioSystem system = boardSystem();
  FakeLines& lines = system.chip("gpiochip0").lines;
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  receiver.acquire(889);
  const std::size_t acquired = system.calls.size();
  soundKey(lines, milliseconds(1), 9);
  lines.advanceTo(milliseconds(1));
  int firstToneRead = 0;
  for (int read = 1; read <= 2500 && firstToneRead == 0; ++read) {
    if ((receiver.readPortByte(889) & 0x80) == 0) firstToneRead = read;
  }
  EXPECT_EQ(firstToneRead, GpioEdgeLatch::kReadsBetweenLooks);
  EXPECT_EQ(callsSince(system, acquired), (std::vector<std::string>{"take", "read 17 18 27 22", "take"}));
}

// A tone that starts and ends between two reads: one read shows it, the next its end.
TEST(GpioReceiverEdges, ATonePassedBetweenTwoReadsIsShownByOne) {
  FakeGpioSystem system = boardSystem();
  FakeLines& lines = system.chip("gpiochip0").lines;
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  receiver.acquire(889);
  soundKey(lines, std::chrono::microseconds(10), 3);
  lines.schedule(std::chrono::microseconds(40), kHeaderStD, 0);
  lines.advanceTo(std::chrono::microseconds(100));
  receiver.takeWake();
  std::vector<int> bytes;
  for (int read = 0; read < 3; ++read) bytes.push_back(receiver.readPortByte(889));
  EXPECT_EQ(bytes, (std::vector<int>{0x1F, 0x9F, 0x9F}));
}

// Tones dialled before decoding starts (during the dialogue) are history;
// one sounding when it starts is there, as the card would show it.
TEST(GpioReceiverEdges, DecodingStartsFromTheLinesAsTheyAre) {
  FakeGpioSystem system = boardSystem();
  FakeLines& lines = system.chip("gpiochip0").lines;
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  for (int tone = 0; tone < 12; ++tone) {
    soundKey(lines, milliseconds(100 * tone), 1);
    lines.schedule(milliseconds(100 * tone + 50), kHeaderStD, 0);
  }
  soundKey(lines, milliseconds(1300), 8);
  lines.advanceTo(milliseconds(1310));
  receiver.acquire(889);
  receiver.takeWake();
  std::vector<int> bytes;
  for (int read = 0; read < 2; ++read) bytes.push_back(receiver.readPortByte(889));
  EXPECT_EQ(bytes, (std::vector<int>{0x47, 0x47}));
  lines.schedule(milliseconds(1350), kHeaderStD, 0);
  lines.advanceTo(milliseconds(1360));
  receiver.takeWake();
  EXPECT_EQ(receiver.readPortByte(889), 0xC7);
}

// Where the chip cannot tell edges: StD is read at each read of the
// register, and Q after it when StD is first seen high, so the code comes
// from a read that began while the module already held it.
TEST(GpioReceiverPolled, ReadsStDEachReadAndQAfterItsRise) {
  FakeGpioSystem system = boardSystem();
  system.chip("gpiochip0").edgesError = ENODEV;
  FakeLines& lines = system.chip("gpiochip0").lines;
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  EXPECT_EQ(receiver.recommendedPace(), GpioReceiver::kPolledPace);
  EXPECT_EQ(receiver.wakeDescriptor(), -1);
  receiver.acquire(889);
  EXPECT_EQ(callsSince(system, 0),
            (std::vector<std::string>{"open /dev/gpiochip0", "request 17 18 27 22 as tonalog",
                                      "edges 23 as tonalog", "request 23 as tonalog"}));
  const std::size_t opened = system.calls.size();
  soundKey(lines, milliseconds(10), 5);
  lines.schedule(milliseconds(60), kHeaderStD, 0);
  std::vector<int> bytes;
  for (const auto t : {milliseconds(5), milliseconds(10), milliseconds(30), milliseconds(60)}) {
    lines.advanceTo(t);
    bytes.push_back(receiver.readPortByte(889));
  }
  EXPECT_EQ(bytes, (std::vector<int>{0x87, 0x2F, 0x2F, 0xAF}));
  EXPECT_EQ(callsSince(system, opened),
            (std::vector<std::string>{"read 23", "read 23", "read 17 18 27 22", "read 23", "read 23"}));
}

// A read that fails ends the run with the chip and the system's reason;
// on the edge path, what was heard before the failure is read first.
TEST(GpioReceiverRead, AFailedReadKeepsItsReason) {
  struct Case {
    int edgesError;
    int readError;
    std::vector<int> bytesBefore;
    std::string failure;
  };
  const Case cases[] = {
      {0, ENODEV, {0x2F}, "Device I/O error on gpiochip0 (" + std::string(std::strerror(ENODEV)) + ")"},
      {0, EIO, {0x2F}, "Device I/O error on gpiochip0 (" + std::string(std::strerror(EIO)) + ")"},
      {ENODEV, ENODEV, {}, "Device I/O error on gpiochip0 (" + std::string(std::strerror(ENODEV)) + ")"},
      {ENODEV, EIO, {}, "Device I/O error on gpiochip0 (" + std::string(std::strerror(EIO)) + ")"},
  };
  for (const Case& c : cases) {
    FakeGpioSystem system = boardSystem();
    system.chip("gpiochip0").edgesError = c.edgesError;
    FakeLines& lines = system.chip("gpiochip0").lines;
    {
      GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
      receiver.acquire(889);
      soundKey(lines, milliseconds(10), 5);
      lines.advanceTo(milliseconds(10));
      receiver.takeWake();  // the tone's start is taken; then the chip fails
      lines.readError = c.readError;
      lines.schedule(milliseconds(60), kHeaderStD, 0);
      lines.advanceTo(milliseconds(60));
      receiver.takeWake();
      std::vector<int> bytes;
      try {
        for (int read = 0; read < 3; ++read) bytes.push_back(receiver.readPortByte(889));
        ADD_FAILURE() << c.failure << ": a failed read gave a byte";
      } catch (const RunTimeError& error) {
        EXPECT_EQ(std::string(error.what()) + " " + error.place(), c.failure);
      }
      EXPECT_EQ(bytes, c.bytesBefore) << c.failure;
    }
    EXPECT_EQ(system.openRequests, 0) << c.failure;
    EXPECT_EQ(system.openChips, 0) << c.failure;
  }
}

TEST(GpioReceiverRead, DecodingCannotStartOnAChipThatFails) {
  FakeGpioSystem system = boardSystem();
  GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
  system.chip("gpiochip0").lines.readError = ENODEV;
  try {
    receiver.acquire(889);
    ADD_FAILURE() << "acquired";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(std::string(error.what()) + " " + error.place(),
              "Device I/O error on gpiochip0 (" + std::string(std::strerror(ENODEV)) + ")");
  }
}

TEST(GpioReceiverFailure, EachFailureSaysWhatAndWhatToDo) {
  const std::string kPolicyRefusal =
      "gpio: no permission to open /dev/gpiochip0: a device policy forbids it, whatever the groups; a "
      "systemd "
      "service needs DeviceAllow=char-gpiochip rw (the drop-in contrib/tonalog-gpio.conf adds it)";
  struct Case {
    const char* name;
    std::string description;
    std::function<void(FakeGpioSystem&)> setUp;
    std::string message;
  };
  const auto none = [](FakeGpioSystem&) {};
  const Case cases[] = {
      {"no such name or label", "gpiochip7" + std::string(kHeaderLines), none,
       "gpio: no GPIO chip 'gpiochip7' (chips on this system: gpiochip0 'pinctrl-bcm2711', "
       "gpiochip1 'raspberrypi-exp-gpio', gpiochip10 'gpio-sim.0-node0')"},
      {"no such path", "/dev/gpiochip7" + std::string(kHeaderLines), none,
       "gpio: no GPIO chip '/dev/gpiochip7' (chips on this system: gpiochip0 'pinctrl-bcm2711', "
       "gpiochip1 'raspberrypi-exp-gpio', gpiochip10 'gpio-sim.0-node0')"},
      {"no chips at all", "0" + std::string(kHeaderLines), [](FakeGpioSystem& s) { s.chips.clear(); },
       "gpio: no GPIO chip '0' (this system has no GPIO chips)"},
      {"a device that is no chip", "/dev/null" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chips.push_back(chipAt("/dev/null", {}, ENOTTY)); },
       "gpio: '/dev/null' is no GPIO chip"},
      {"a chip of group gpio", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").openError = EACCES; },
       "gpio: no permission to open /dev/gpiochip0: it belongs to group 'gpio'; add the user to it "
       "(sudo usermod -aG gpio $USER) and log in again"},
      {"a chip only root may open", "gpiochip10,q1=0,q2=1,q3=2,q4=3,std=4",
       [](FakeGpioSystem& s) { s.chip("gpiochip10").openError = EACCES; },
       "gpio: no permission to open /dev/gpiochip10: only root may; give a group such as gpio access with a "
       "udev rule (the README shows one) and add the user to it"},
      {"a label that may be on a chip that cannot be opened", "tonalog-module" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip1").openError = EACCES; },
       "gpio: no permission to open /dev/gpiochip1 to look for the label 'tonalog-module': it belongs to "
       "group 'gpio'; add the user to it (sudo usermod -aG gpio $USER) and log in again"},
      {"a chip a device policy forbids", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").openError = EPERM; }, kPolicyRefusal},
      {"a label looked for where a device policy forbids the chips",
       "tonalog-module" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         for (FakeChipState& chip : s.chips) chip.openError = EPERM;
       },
       "gpio: no permission to open /dev/gpiochip0 to look for the label 'tonalog-module': a device policy "
       "forbids it, whatever the groups; a systemd service needs DeviceAllow=char-gpiochip rw (the drop-in "
       "contrib/tonalog-gpio.conf adds it)"},
      {"an unknown label among chips that cannot be opened", "tonalog-module" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").openError = EIO; },
       "gpio: no GPIO chip 'tonalog-module' (chips on this system: gpiochip0, gpiochip1 "
       "'raspberrypi-exp-gpio', "
       "gpiochip10 'gpio-sim.0-node0')"},
      {"another open failure", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").openError = EIO; },
       "gpio: cannot open /dev/gpiochip0: " + std::string(std::strerror(EIO))},
      {"a line beyond the chip's", "gpiochip1,q1=0,q2=1,q3=2,q4=8,std=4", none,
       "gpio: q4=8 is beyond the lines of gpiochip1 'raspberrypi-exp-gpio' (0-7)"},
      {"a chip without lines", "gpiochip1,q1=0,q2=1,q3=2,q4=3,std=4",
       [](FakeGpioSystem& s) { s.chip("gpiochip1").info.lineCount = 0; },
       "gpio: q1=0 is beyond the lines of gpiochip1 'raspberrypi-exp-gpio', which has none"},
      {"a line held by a named consumer", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{27, EBUSY}, {23, EBUSY}};
         s.chip("gpiochip0").holders = {{5, "other"}, {27, "line-daemon"}, {23, "line-daemon"}};
       },
       "gpio: line 27 (q3) of gpiochip0 is already used by 'line-daemon'"},
      {"a line held by a consumer without a name", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{23, EBUSY}};
         s.chip("gpiochip0").holders = {{23, ""}};
       },
       "gpio: line 23 (std) of gpiochip0 is already used by a consumer that gave no name"},
      {"a busy line whose holder is gone again", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{17, EBUSY}};
       },
       "gpio: a line of gpiochip0 is already in use, by a consumer that could not be told"},
      {"a request refused", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{17, EACCES}};
       },
       "gpio: no permission to open /dev/gpiochip0: it belongs to group 'gpio'; add the user to it "
       "(sudo usermod -aG gpio $USER) and log in again"},
      {"a request that fails otherwise", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{17, EINVAL}};
       },
       "gpio: cannot request q1=17, q2=18, q3=27, q4=22 of gpiochip0: " + std::string(std::strerror(EINVAL))},
      {"a request a device policy forbids", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestErrors = {{23, EPERM}};
       },
       kPolicyRefusal},
      {"StD's edges refused otherwise than for a chip without them", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").edgesError = EIO; },
       "gpio: cannot request std=23 of gpiochip0: " + std::string(std::strerror(EIO))},
  };
  for (const Case& c : cases) {
    FakeGpioSystem system = boardSystem();
    c.setUp(system);
    try {
      GpioReceiver receiver(system, parseGpioWiring(c.description));
      ADD_FAILURE() << c.name << ": opened";
    } catch (const GpioError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.name;
    }
    EXPECT_EQ(system.openChips, 0) << c.name << ": a chip opened on the way is still open";
    EXPECT_EQ(system.openRequests, 0) << c.name << ": lines requested on the way are still held";
  }
}

// The real side, as far as a machine without GPIO chips can show it: what
// opening a path that is no chip answers, and whose a device is.
TEST(GpioSystemOfThisMachine, AnswersWhatTheReceiverClassifies) {
  const std::unique_ptr<GpioSystem> system = libgpiodSystem();
  for (const std::string& path : system->chipPaths()) EXPECT_EQ(path.rfind("/dev/gpiochip", 0), 0U) << path;
  int error = 0;
  EXPECT_EQ(system->openChip("/dev/tonalog-no-such-chip", error), nullptr);
  EXPECT_EQ(error, ENOENT);
  error = 0;
  EXPECT_EQ(system->openChip("/dev/null", error), nullptr);
  EXPECT_TRUE(error == ENOTTY || error == ENODEV) << std::strerror(error);
  EXPECT_EQ(system->groupOf("/dev/null"), "root");
  EXPECT_EQ(system->groupOf("/dev/tonalog-no-such-chip"), "");
}

}  // namespace
}  // namespace tonalog
