// The machine's wait between passes: a key, a receiver's news or a break
// ends it at once, and a keyboard at the end of its input drops out of it instead of
// ending every wait at once.
#include "calls/PollWaiter.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "base/BreakRequest.h"

namespace tonalog {
namespace {

using std::chrono::seconds;

// A receiver that signals news through an eventfd of its own.
class SignallingReceiver final : public PortReader {
 public:
  SignallingReceiver() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~SignallingReceiver() override { close(wake_); }
  std::uint8_t readPortByte(std::uint16_t) override { return 255; }
  int wakeDescriptor() const override { return wake_; }
  void takeWake() override {
    std::uint64_t count = 0;
    static_cast<void>(read(wake_, &count, sizeof count));
    ++taken;
  }
  void signal() {
    const std::uint64_t one = 1;
    static_cast<void>(write(wake_, &one, sizeof one));
  }
  int taken = 0;

 private:
  int wake_;
};

// A pipe standing in for the keyboard's input.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

class PollWaiterTest : public ::testing::Test {
 protected:
  Pipe input;
  int* pipe_ = input.ends;
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
  FdKeySource keys{pipe_[0], false};
  KeyboardInput keyboard{keys, screen, InputMode::RedirectedLines};
  SignallingReceiver receiver;
  PollWaiter waiter{keyboard, receiver};
};

TEST_F(PollWaiterTest, AKeyEndsTheWaitAtOnce) {
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  EXPECT_TRUE(waiter.waitUntil(waiter.now() + seconds(10)));
}

TEST_F(PollWaiterTest, TheReceiversNewsEndsTheWaitAtOnceAndIsTaken) {
  receiver.signal();
  EXPECT_TRUE(waiter.waitUntil(waiter.now() + seconds(10)));
  EXPECT_EQ(receiver.taken, 1);
  // Taken news does not end the next wait.
  EXPECT_FALSE(waiter.waitUntil(waiter.now() + std::chrono::milliseconds(5)));
}

// A break whose signal came after the loop last looked for one, just before
// the wait began, ends the wait all the same, and no longer once acted on.
TEST_F(PollWaiterTest, ABreakRaisedBeforeTheWaitEndsItAtOnce) {
  BreakRequest::installSignalHandlers();
  BreakRequest::raise(SIGTERM);
  EXPECT_TRUE(waiter.waitUntil(waiter.now() + seconds(10)));
  BreakRequest::clear();
  EXPECT_FALSE(waiter.waitUntil(waiter.now() + std::chrono::milliseconds(5)));
}

TEST_F(PollWaiterTest, AKeyboardAtTheEndOfItsInputNoLongerEndsWaits) {
  close(pipe_[1]);
  pipe_[1] = -1;
  EXPECT_TRUE(waiter.waitUntil(waiter.now() + seconds(10)));  // the end itself is news
  EXPECT_FALSE(keyboard.pollKeyEvent().has_value());          // read: the input has ended
  EXPECT_EQ(keyboard.pollDescriptor(), -1);
  EXPECT_FALSE(waiter.waitUntil(waiter.now() + std::chrono::milliseconds(5)));
}

TEST_F(PollWaiterTest, AWaitLastsUntilItsDeadline) {
  const auto deadline = waiter.now() + std::chrono::milliseconds(5);
  EXPECT_FALSE(waiter.waitUntil(deadline));
  EXPECT_GE(waiter.now(), deadline);
  waiter.sleepUntil(deadline + std::chrono::milliseconds(1));
  EXPECT_GE(waiter.now(), deadline + std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace tonalog
