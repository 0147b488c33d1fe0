/*
 * The out messages are always the front entries, so every removal also lowers handed_.
 */
#include "publish/PublishQueue.h"

namespace tonalog {

std::optional<Outgoing> PublishQueue::push(Outgoing message) {
  std::optional<Outgoing> dropped;
  if (entries_.size() >= capacity_) {
    dropped = std::move(entries_.front().message);
    // A dropped front entry that was out is no longer counted, and its later acknowledgement finds
    // no entry.
    if (handed_ > 0) --handed_;
    entries_.pop_front();
  }
  entries_.push_back(Entry{std::move(message), std::nullopt});
  return dropped;
}

const Outgoing* PublishQueue::nextToHand() const {
  if (handed_ >= window_ || handed_ >= entries_.size()) return nullptr;
  return &entries_[handed_].message;
}

void PublishQueue::handed(int messageId) {
  if (handed_ >= entries_.size()) return;
  entries_[handed_].messageId = messageId;
  ++handed_;
}

bool PublishQueue::acknowledged(int messageId) {
  for (std::size_t i = 0; i < handed_; ++i) {
    if (entries_[i].messageId != messageId) continue;
    // Erasing keeps the rest in order: with ids 4, 5, 6 out, acknowledging 5 leaves 4 and 6 out,
    // and handed_ goes from 3 to 2.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    --handed_;
    return true;
  }
  return false;
}

}  // namespace tonalog
