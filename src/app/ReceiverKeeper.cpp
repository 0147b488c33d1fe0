/*
 * Each KeptLine forwards reads to the current receiver's line until a read throws. It then marks
 * itself lost and tells the keeper. Once every line is lost, the keeper either gives up (Gone) or
 * arms a one-shot monotonic timerfd (Down). The next due read through any lost line calls
 * retryIfDue, which reopens the receiver, swaps it in and clears every line's loss, or else backs
 * off. Lines look receiver_ up on each call, so a replaced receiver is picked up without
 * rebuilding them.
 */
#include "app/ReceiverKeeper.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <stdexcept>

#include "base/MessageText.h"
#include "base/RunTimeError.h"

namespace tonalog {

namespace {

constexpr std::uint8_t kSilence = 128;  // the strobe up: no tone

}  // namespace

class ReceiverKeeper::KeptLine final : public PortReader {
 public:
  KeptLine(ReceiverKeeper& keeper, std::size_t index) : keeper_(keeper), index_(index) {}

  // Rethrowing after noting the loss lets the run see this line's failure once. Later reads return
  // kSilence, except the read whose try is the last to fail, which throws so the run learns the
  // lines are gone.
  std::uint8_t readPortByte(std::uint16_t port) override {
    if (!lost_) {
      try {
        return heard().readPortByte(port);
      } catch (const RunTimeError&) {
        lost_ = true;
        keeper_.noteLoss();
        throw;
      }
    }
    if (keeper_.retryIfDue(port)) throw RunTimeError("Device unavailable", keeper_.title_);
    return kSilence;
  }
  int wakeDescriptor() const override {
    if (!lost_) return heard().wakeDescriptor();
    // This is -1 while state_ is Heard (other lines are still reading) or Gone, so a lost line
    // then adds nothing to the wait.
    return keeper_.state_ == State::Down ? keeper_.timer_ : -1;
  }
  void takeWake() override {
    if (!lost_) return heard().takeWake();
    std::uint64_t expirations = 0;
    // Draining the expiration count clears the timerfd's readability, so the wait does not wake
    // again at once.
    const ssize_t taken = ::read(keeper_.timer_, &expirations, sizeof expirations);
    static_cast<void>(taken);  // nothing to take (EAGAIN) is no news either
  }
  // Silence changes nothing, so a lost line waits for its receiver's next try (its timer) or for ever.
  bool changesAnnounced() const override {
    if (!lost_) return heard().changesAnnounced();
    return keeper_.state_ != State::Down || std::chrono::steady_clock::now() < keeper_.tryAt_;
  }
  bool lost() const { return lost_; }
  void heardAgain() { lost_ = false; }

 private:
  PortReader& heard() const { return keeper_.receiver_->line(index_); }

  ReceiverKeeper& keeper_;
  std::size_t index_;
  bool lost_ = false;
};

ReceiverKeeper::ReceiverKeeper(std::unique_ptr<PortReader> receiver, Opener reopen, std::string title,
                               std::ostream& messages)
    : receiver_(std::move(receiver)),
      reopen_(std::move(reopen)),
      title_(std::move(title)),
      messages_(messages),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  for (std::size_t i = 0; i < receiver_->lineCount(); ++i)
    lines_.push_back(std::make_unique<KeptLine>(*this, i));
}

ReceiverKeeper::~ReceiverKeeper() {
  if (timer_ >= 0) ::close(timer_);
}

PortReader& ReceiverKeeper::line(std::size_t index) { return *lines_[index]; }

bool ReceiverKeeper::lineLost(std::size_t index) const { return lines_[index]->lost(); }

void ReceiverKeeper::noteLoss() {
  for (const std::unique_ptr<KeptLine>& line : lines_) {
    if (!line->lost()) return;  // its own loss is still on its way, after what it heard before
  }
  // With no opener, or with no timer because timerfd_create failed, a loss is final.
  if (!reopen_ || timer_ < 0) {
    state_ = State::Gone;
    return;
  }
  state_ = State::Down;
  scheduleTry();
}

void ReceiverKeeper::scheduleTry() {
  tryAt_ = std::chrono::steady_clock::now() + wait_;
  // The timer is absolute on CLOCK_MONOTONIC: 5'123'456'789 ns splits into tv_sec 5 and tv_nsec
  // 123456789. it_interval stays zero, so the timer fires once.
  const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(tryAt_.time_since_epoch());
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(at.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(at.count() % 1'000'000'000);
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

bool ReceiverKeeper::retryIfDue(std::uint16_t port) {
  if (state_ != State::Down || std::chrono::steady_clock::now() < tryAt_) return false;
  ++tries_;
  try {
    std::unique_ptr<PortReader> fresh = reopen_();
    // The fresh receiver is acquired at the port of the line whose read made the try, and it must
    // have as many lines as the KeptLines built at construction, since their indexes point into
    // it.
    fresh->acquire(port);
    if (fresh->lineCount() != lines_.size())
      throw std::runtime_error("it has " + std::to_string(fresh->lineCount()) + " lines now, not " +
                               std::to_string(lines_.size()));
    receiver_ = std::move(fresh);
  } catch (const std::runtime_error& error) {
    std::string text =
        "tonalog: " + title_ + " cannot be opened again (" + MessageText::escaped(error.what()) + "); ";
    if (tries_ >= kTries) {
      state_ = State::Gone;
      messages_ << text << "after " << tries_ << " tries, " << labelText() << " gone\n" << std::flush;
      return true;
    }
    // Waits double from kFirstWait up to kLongestWait, so tries fall 1, 3, 7, 15, 31, 63 and 127 s
    // after the loss; the seventh failure makes the lines gone.
    wait_ = std::min(wait_ * 2, kLongestWait);
    scheduleTry();
    messages_ << text << "next try in " << wait_.count() << " s\n" << std::flush;
    return false;
  }
  state_ = State::Heard;
  tries_ = 0;
  wait_ = kFirstWait;
  for (const std::unique_ptr<KeptLine>& line : lines_) line->heardAgain();
  messages_ << "tonalog: " << title_ << " opened again: " << labelText() << " heard again\n" << std::flush;
  return false;
}

std::string ReceiverKeeper::labelText() const {
  std::string text = labels_.size() == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < labels_.size(); ++i) text += (i == 0 ? "" : ", ") + labels_[i];
  return text + (labels_.size() == 1 ? " is" : " are");
}

}  // namespace tonalog
