// The key poll: a queue that keeps keys typed ahead, escape sequences
// settled by time and never by waiting, redirected lines, and the break.
#include "console/KeyboardInput.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "base/BreakRequest.h"
#include "base/RunTimeError.h"

namespace tonalog {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeySource;
using testing::ManualTime;

class KeyboardInputTest : public ::testing::Test {
 protected:
  KeyboardInput& make(InputMode mode) {
    keyboard.emplace(keys, screen, mode, time.source());
    return *keyboard;
  }

  FakeKeySource keys;
  testing::RecordingDisplay display;
  ScreenModel model;
  ScreenWriter screen{model, display};
  ManualTime time;
  std::optional<KeyboardInput> keyboard;
};

TEST_F(KeyboardInputTest, PollReturnsAtOnceAndKeepsKeysTypedAhead) {
  KeyboardInput& kb = make(InputMode::Terminal);
  EXPECT_EQ(kb.pollKey(), "");
  keys.type("ab");
  EXPECT_EQ(kb.pollKey(), "a");
  EXPECT_EQ(kb.pollKey(), "b");
  EXPECT_EQ(kb.pollKey(), "");
  EXPECT_EQ(display.presents, 4);
  EXPECT_EQ(keys.reads, 4u);  // exactly one read per poll
}

// While the screen cannot be seen, no key answers it: keys typed then are
// dropped, Ctrl+C, Esc and q raise the break, and keys queued before wait
// for the screen to show again.
TEST_F(KeyboardInputTest, AtTheSizeMessageKeysAreDroppedOrEndTheRun) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.type("a");
  EXPECT_EQ(kb.pollKey(), "a");
  keys.type("bc");
  EXPECT_EQ(kb.pollKeyEvent(), Key::ordinary('b'));  // "c" stays queued
  display.showing = false;
  keys.type("xy\r");
  EXPECT_EQ(kb.pollKey(), "");
  EXPECT_FALSE(BreakRequest::pending());
  display.showing = true;
  EXPECT_EQ(kb.pollKey(), "c");
  EXPECT_EQ(kb.pollKey(), "");  // x, y and Enter were dropped

  for (const char* quit : {"\x03", "\x1b[A\x1b", "q", "Q"}) {
    SCOPED_TRACE(quit);
    display.showing = false;
    keys.type(quit);
    EXPECT_THROW(
        {
          kb.pollKey();
          time.now += KeyboardInput::kLoneEscDelay;  // a lone Esc is settled by time
          kb.pollKey();
        },
        BreakRequested);
    EXPECT_EQ(BreakRequest::source(), 0);  // as a break typed at the console
    BreakRequest::clear();
    kb.emptyQueue();
  }
}

TEST_F(KeyboardInputTest, ExtendedKeysGiveZeroAndTheScanCode) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.type("\x1b[A\x1bOP\x1b[1;5D\x03");
  EXPECT_EQ(kb.pollKey(), std::string("\0\x48", 2));
  EXPECT_EQ(kb.pollKey(), std::string("\0\x3b", 2));
  EXPECT_EQ(kb.pollKey(), std::string("\0\x73", 2));
  EXPECT_EQ(kb.pollKey(), "\x03");  // Ctrl+C is an ordinary key for the poll
}

TEST_F(KeyboardInputTest, ALoneEscIsSettledAfter25MillisecondsWithoutWaiting) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.type("\x1b");
  EXPECT_EQ(kb.pollKey(), "");
  time.now += 24ms;
  EXPECT_EQ(kb.pollKey(), "");
  time.now += 1ms;
  EXPECT_EQ(kb.pollKey(), "\x1b");
}

TEST_F(KeyboardInputTest, ASequenceSplitAcrossReadsIsJoined) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.typeAt(1, "\x1b");
  keys.typeAt(2, "[");
  keys.typeAt(3, "B");
  EXPECT_EQ(kb.pollKey(), "");
  time.now += 10ms;
  EXPECT_EQ(kb.pollKey(), "");
  time.now += 10ms;
  EXPECT_EQ(kb.pollKey(), std::string("\0\x50", 2));
}

TEST_F(KeyboardInputTest, RedirectedLinesEndWithEnterAndTheirEndSettlesAnEsc) {
  KeyboardInput& kb = make(InputMode::RedirectedLines);
  keys.type("1\n2\r\n\x1b");
  keys.endInput();
  std::string got;
  for (int i = 0; i < 6; ++i) got += kb.pollKey();
  EXPECT_EQ(got, "1\r2\r\x1b");
  EXPECT_TRUE(kb.exhausted());
}

TEST_F(KeyboardInputTest, UnknownSequencesAreDropped) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.type("\x1b[200~z");
  EXPECT_EQ(kb.pollKey(), "z");
}

TEST_F(KeyboardInputTest, ABreakRequestIsActedOnInThePoll) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.type("a");
  BreakRequest::raise(0);
  EXPECT_THROW(kb.pollKey(), BreakRequested);
  BreakRequest::clear();
  kb.emptyQueue();
  EXPECT_EQ(kb.pollKey(), "");  // emptying the queue also drops what was typed
}

TEST_F(KeyboardInputTest, WaitAnyKeyReturnsTheFirstKey) {
  KeyboardInput& kb = make(InputMode::Terminal);
  keys.typeAt(50, "\x1b[5~");
  EXPECT_EQ(kb.waitAnyKey(), std::string("\0\x49", 2));
  EXPECT_EQ(keys.reads, 50u);
}

}  // namespace
}  // namespace tonalog
