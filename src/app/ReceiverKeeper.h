// A receiver of an unattended run that hears several lines, kept going when
// it fails: each of its lines is a register of its own (`line`) that goes
// quiet when the receiver is lost, so the run's other lines go on.
//
// What a loss means depends on what can come back. A device (an ALSA card,
// a GPIO chip) may: once every one of its lines has seen the loss, it is
// opened again from its description after 1 s, then after 2, 4, ... up to
// 64 s between tries; after kTries failed tries its lines are gone. A
// recording or standard input cannot (a file that failed will fail again, a
// sender that stopped is not there), so its lines are gone at once. A line
// that is down reads as silence, and its wait for the next try is a timer
// on its wake descriptor, so an idle run still sleeps. Tries and their
// outcomes are said on standard error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/PortReader.h"

namespace tonalog {

class ReceiverKeeper {
 public:
  using Opener = std::function<std::unique_ptr<PortReader>()>;
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{64};
  static constexpr int kTries = 7;

  // `receiver` as opened; `reopen` opens it again from its description, and
  // is empty for a receiver that cannot come back. `title` names it in
  // messages; `labels` its lines, once known (setLabels).
  ReceiverKeeper(std::unique_ptr<PortReader> receiver, Opener reopen, std::string title,
                 std::ostream& messages);
  ~ReceiverKeeper();
  ReceiverKeeper(const ReceiverKeeper&) = delete;
  ReceiverKeeper& operator=(const ReceiverKeeper&) = delete;

  void setLabels(std::vector<std::string> labels) { labels_ = std::move(labels); }
  // The receiver as opened first, for acquiring it and for its advice.
  PortReader& receiver() { return *receiver_; }
  std::size_t lineCount() const { return lines_.size(); }
  // Line `index`'s register: the receiver's while it is heard, silence while it is down.
  PortReader& line(std::size_t index);
  // Whether the receiver will be opened again when lost.
  bool retried() const { return static_cast<bool>(reopen_); }
  // Whether its lines are gone for good.
  bool gone() const { return state_ == State::Gone; }
  // Whether line `index` read its receiver's loss (it stays so until the receiver is heard again).
  bool lineLost(std::size_t index) const;

 private:
  class KeptLine;
  enum class State : std::uint8_t { Heard, Down, Gone };

  // A line has seen the loss; once every line has, the receiver is down (or gone).
  void noteLoss();
  // Opens the receiver again when its try is due; its lines are heard again
  // when it opens. True when this try was the last and the lines are gone.
  bool retryIfDue(std::uint16_t port);
  // Arms the timer for the next try, `wait_` from now.
  void scheduleTry();
  std::string labelText() const;

  std::unique_ptr<PortReader> receiver_;
  Opener reopen_;
  std::string title_;
  std::ostream& messages_;
  std::vector<std::string> labels_;
  std::vector<std::unique_ptr<KeptLine>> lines_;
  State state_ = State::Heard;
  int tries_ = 0;
  std::chrono::seconds wait_ = kFirstWait;
  std::chrono::steady_clock::time_point tryAt_{};
  int timer_ = -1;  // a timerfd: readable when the next try is due
};

}  // namespace tonalog
