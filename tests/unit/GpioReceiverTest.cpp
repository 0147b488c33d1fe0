// The receiver on GPIO lines against a fake system that records every call:
// the byte the five levels make, how a chip is found by path, number, name
// and label, the request and the reads, and the message of every failure.
#include "decoder/GpioReceiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>

#include "base/RunTimeError.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"

namespace tonalog {
namespace {

using Levels = std::array<int, kGpioSignals>;  // q1 q2 q3 q4 std

// A chip as the fake system holds it.
struct FakeChipState {
  std::string path;
  GpioChipInfo info;
  int openError = 0;                        // errno of opening it; 0 opens
  int requestError = 0;                     // errno of the request; 0 grants it
  std::map<unsigned, std::string> holders;  // lines other consumers hold
  std::deque<Levels> levels;                // one a read, the last repeating
  int readError = 0;                        // errno of every read once set
};

FakeChipState chipAt(std::string path, GpioChipInfo info, int openError = 0) {
  FakeChipState chip;
  chip.path = std::move(path);
  chip.info = std::move(info);
  chip.openError = openError;
  return chip;
}

class FakeGpioSystem final : public GpioSystem {
 public:
  std::vector<FakeChipState> chips;           // in the order of their numbers
  std::map<std::string, std::string> groups;  // owner group of a path
  std::vector<std::string> calls;
  int openChips = 0;

  FakeChipState& chip(const std::string& name) {
    for (FakeChipState& c : chips) {
      if (c.info.name == name) return c;
    }
    throw std::logic_error("no fake chip " + name);
  }

  std::vector<std::string> chipPaths() override {
    std::vector<std::string> paths;
    for (const FakeChipState& c : chips) paths.push_back(c.path);
    return paths;
  }
  std::unique_ptr<GpioChip> openChip(const std::string& path, int& error) override {
    calls.push_back("open " + path);
    for (FakeChipState& c : chips) {
      if (c.path != path) continue;
      error = c.openError;
      return c.openError != 0 ? nullptr : std::make_unique<Chip>(c, *this);
    }
    error = ENOENT;
    return nullptr;
  }
  std::string groupOf(const std::string& path) override {
    const auto group = groups.find(path);
    return group == groups.end() ? "" : group->second;
  }

 private:
  class Chip final : public GpioChip {
   public:
    Chip(FakeChipState& state, FakeGpioSystem& system)
        : state_(state), calls_(system.calls), open_(system.openChips) {
      ++open_;
    }
    ~Chip() override {
      calls_.push_back("close " + state_.info.name);
      --open_;
    }
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    GpioChipInfo info() const override { return state_.info; }
    int requestInputs(std::span<const unsigned> offsets, const std::string& consumer) override {
      std::string call = "request";
      for (unsigned offset : offsets) call += " " + std::to_string(offset);
      calls_.push_back(call + " as " + consumer);
      return -state_.requestError;
    }
    std::optional<std::string> holderOf(unsigned offset) override {
      calls_.push_back("holder " + std::to_string(offset));
      const auto holder = state_.holders.find(offset);
      if (holder == state_.holders.end()) return std::nullopt;
      return holder->second;
    }
    int readLevels(std::span<int> levels) override {
      calls_.push_back("read");
      if (state_.readError != 0) return -state_.readError;
      EXPECT_EQ(levels.size(), kGpioSignals);
      std::copy(state_.levels.front().begin(), state_.levels.front().end(), levels.begin());
      if (state_.levels.size() > 1) state_.levels.pop_front();
      return 0;
    }

   private:
    FakeChipState& state_;
    std::vector<std::string>& calls_;
    int& open_;
  };
};

// A single-board computer's chips: the header's, an expander's, and chip 10.
FakeGpioSystem boardSystem() {
  FakeGpioSystem system;
  system.chips = {
      chipAt("/dev/gpiochip0", {"gpiochip0", "pinctrl-bcm2711", 58}),
      chipAt("/dev/gpiochip1", {"gpiochip1", "raspberrypi-exp-gpio", 8}),
      chipAt("/dev/gpiochip10", {"gpiochip10", "gpio-sim.0-node0", 16}),
  };
  system.chips[0].levels = {Levels{0, 0, 0, 0, 0}};
  system.groups = {{"/dev/gpiochip0", "gpio"}, {"/dev/gpiochip1", "gpio"}, {"/dev/gpiochip10", "root"}};
  return system;
}

const char* const kHeaderLines = ",q1=17,q2=18,q3=27,q4=22,std=23";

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
    EXPECT_EQ(GpioReceiver::statusByte(c.levels, c.activeLow), c.byte)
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
    const std::uint8_t byte = GpioReceiver::statusByte(levels, {});
    EXPECT_EQ(byte & kStrobeMask, 0) << row.shownChar;
    EXPECT_EQ(KeyTable::lookUp(static_cast<float>(byte & kStatusMask)).shownChar, row.shownChar);
    levels[kStD] = 0;
    EXPECT_EQ(GpioReceiver::statusByte(levels, {}) & kStrobeMask, kNoTone) << row.shownChar;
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
    expected.push_back("request 0 1 2 3 4 as tonalog");
    EXPECT_EQ(system.calls, expected) << c.chip;
  }
}

TEST(GpioReceiverRead, OneReadOfAllLinesForEachRegisterReadUntilTheReceiverGoes) {
  FakeGpioSystem system = boardSystem();
  system.chips[0].levels = {{0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {1, 0, 1, 0, 0}};
  {
    GpioReceiver receiver(system, parseGpioWiring(std::string("gpiochip0") + kHeaderLines));
    receiver.acquire(889);
    std::vector<int> bytes;
    const std::uint16_t ports[] = {889, 889, 633, 0};  // the port number plays no part
    for (const std::uint16_t port : ports) bytes.push_back(receiver.readPortByte(port));
    EXPECT_EQ(bytes, (std::vector<int>{0x87, 0x2F, 0xAF, 0xAF}));
    system.chips[0].readError = ENODEV;
    try {
      receiver.readPortByte(889);
      ADD_FAILURE() << "a failed read gave a byte";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(std::string(error.what()) + " " + error.place(), "Device I/O error on gpiochip0");
    }
  }
  const std::vector<std::string> expected = {
      "open /dev/gpiochip0", "request 17 18 27 22 23 as tonalog", "read", "read", "read", "read", "read",
      "close gpiochip0"};
  EXPECT_EQ(system.calls, expected);
}

TEST(GpioReceiverFailure, EachFailureSaysWhatAndWhatToDo) {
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
       [](FakeGpioSystem& s) { s.chip("gpiochip1").openError = EPERM; },
       "gpio: no permission to open /dev/gpiochip1 to look for the label 'tonalog-module': it belongs to "
       "group 'gpio'; add the user to it (sudo usermod -aG gpio $USER) and log in again"},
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
         s.chip("gpiochip0").requestError = EBUSY;
         s.chip("gpiochip0").holders = {{5, "other"}, {27, "line-daemon"}, {23, "line-daemon"}};
       },
       "gpio: line 27 (q3) of gpiochip0 is already used by 'line-daemon'"},
      {"a line held by a consumer without a name", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) {
         s.chip("gpiochip0").requestError = EBUSY;
         s.chip("gpiochip0").holders = {{23, ""}};
       },
       "gpio: line 23 (std) of gpiochip0 is already used by a consumer that gave no name"},
      {"a busy line whose holder is gone again", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").requestError = EBUSY; },
       "gpio: a line of gpiochip0 is already in use, by a consumer that could not be told"},
      {"a request refused", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").requestError = EACCES; },
       "gpio: no permission to open /dev/gpiochip0: it belongs to group 'gpio'; add the user to it "
       "(sudo usermod -aG gpio $USER) and log in again"},
      {"a request that fails otherwise", "gpiochip0" + std::string(kHeaderLines),
       [](FakeGpioSystem& s) { s.chip("gpiochip0").requestError = EINVAL; },
       "gpio: cannot request q1=17, q2=18, q3=27, q4=22, std=23 of gpiochip0: " +
           std::string(std::strerror(EINVAL))},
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
