// A receiver kept going beside other lines: what its lines read once it is
// lost, when it is opened again, and when its lines are gone.
#include "app/ReceiverKeeper.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "base/RunTimeError.h"

namespace tonalog {
namespace {

// A receiver of two lines: each reads its byte until told the receiver is lost.
class TwoLines final : public PortReader {
 public:
  class Line final : public PortReader {
   public:
    explicit Line(std::uint8_t byte) : byte_(byte) {}
    std::uint8_t readPortByte(std::uint16_t) override {
      if (lost) throw RunTimeError("Device I/O error", "in audio device test");
      return byte_;
    }
    bool lost = false;

   private:
    std::uint8_t byte_;
  };

  std::uint8_t readPortByte(std::uint16_t port) override { return first.readPortByte(port); }
  std::size_t lineCount() const override { return 2; }
  PortReader& line(std::size_t index) override {
    return index == 0 ? static_cast<PortReader&>(first) : second;
  }
  Line first{0x08};   // a tone of key 1's code, held
  Line second{0x10};  // key 2's
};

constexpr std::uint8_t kSilence = 128;

TEST(ReceiverKeeper, ALostDeviceIsOpenedAgainAndItsLinesAreHeardAgain) {
  auto lost = std::make_unique<TwoLines>();
  TwoLines& first = *lost;
  int opened = 0;
  std::ostringstream messages;
  ReceiverKeeper keeper(
      std::move(lost),
      [&]() -> std::unique_ptr<PortReader> {
        if (++opened == 1) throw ReceiverOpenError("not there yet");
        return std::make_unique<TwoLines>();
      },
      "alsa:test", messages);
  keeper.setLabels({"a", "b"});
  EXPECT_EQ(keeper.line(1).readPortByte(0), 0x10);
  first.first.lost = first.second.lost = true;
  EXPECT_THROW(keeper.line(0).readPortByte(0), RunTimeError);
  // Line b has not read the loss yet: it still reads its receiver, and throws in its turn.
  EXPECT_FALSE(keeper.lineLost(1));
  EXPECT_THROW(keeper.line(1).readPortByte(0), RunTimeError);
  // Both lost: silence, with the next try's timer to wake the loop, until it is due.
  EXPECT_EQ(keeper.line(0).readPortByte(0), kSilence);
  EXPECT_GE(keeper.line(0).wakeDescriptor(), 0);
  EXPECT_TRUE(keeper.line(0).changesAnnounced());
  EXPECT_EQ(opened, 0);
  std::this_thread::sleep_for(ReceiverKeeper::kFirstWait);
  EXPECT_FALSE(keeper.line(0).changesAnnounced());  // the try is due: a pass must run
  EXPECT_EQ(keeper.line(0).readPortByte(0), kSilence);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(messages.str(), "tonalog: alsa:test cannot be opened again (not there yet); next try in 2 s\n");
  std::this_thread::sleep_for(ReceiverKeeper::kFirstWait * 2);
  EXPECT_EQ(keeper.line(1).readPortByte(0), kSilence);  // the try that opens it
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(keeper.line(0).readPortByte(0), 0x08);
  EXPECT_EQ(keeper.line(1).readPortByte(0), 0x10);
  EXPECT_FALSE(keeper.gone());
  EXPECT_NE(messages.str().find("tonalog: alsa:test opened again: lines a, b are heard again\n"),
            std::string::npos)
      << messages.str();
}

TEST(ReceiverKeeper, WhatCannotComeBackIsGoneOnceEveryLineHasReadItsLoss) {
  auto receiver = std::make_unique<TwoLines>();
  TwoLines& lines = *receiver;
  std::ostringstream messages;
  ReceiverKeeper keeper(std::move(receiver), {}, "audio:-", messages);
  lines.first.lost = lines.second.lost = true;
  EXPECT_THROW(keeper.line(0).readPortByte(0), RunTimeError);
  EXPECT_FALSE(keeper.gone());
  EXPECT_THROW(keeper.line(1).readPortByte(0), RunTimeError);
  EXPECT_TRUE(keeper.gone());
  EXPECT_EQ(keeper.line(0).readPortByte(0), kSilence);
  EXPECT_EQ(keeper.line(1).wakeDescriptor(), -1);
  EXPECT_TRUE(keeper.line(1).changesAnnounced());  // nothing will come: an idle loop sleeps
  EXPECT_EQ(messages.str(), "");
}

}  // namespace
}  // namespace tonalog
