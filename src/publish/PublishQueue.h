// The calls waiting for the broker, oldest first, and which of them are out.
//
// A message stays in the queue until the broker acknowledges it (QoS 1), so a
// connection that goes loses nothing: the messages out at that moment are
// handed to the client again, in order, after reconnection. Only the first
// `window` messages are out at a time, so a reconnection repeats at most that
// many (a subscriber drops a repeat by its call identifier) and the client
// library never holds more than that. The queue is bounded: when it is full
// (the broker has been away long enough), the oldest message goes to make
// room for the newest, and the caller is told which.
//
// Messages out form the front of the queue: they are handed from the front
// in order, and only an acknowledgement or a drop at the front removes one.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tonalog {

// One message for the broker.
struct Outgoing {
  std::string topic;
  std::string payload;
  std::string label;  // how messages name it: "call 5550142 (id 9c1e5f3a-7)"
};

class PublishQueue {
 public:
  // `capacity` and `window` are at least 1.
  PublishQueue(std::size_t capacity, std::size_t window) : capacity_(capacity), window_(window) {}

  // Adds a message at the back; when the queue is full, first drops the oldest and returns it.
  std::optional<Outgoing> push(Outgoing message);
  // The next message to hand to the client: the oldest not out, while fewer than `window` are out.
  const Outgoing* nextToHand() const;
  // Notes that the message nextToHand() gave is out, under the client's message id.
  void handed(int messageId);
  // Removes the message the broker acknowledged; false for an id not out (a repeat from before a
  // reconnection, or a message that was dropped).
  bool acknowledged(int messageId);
  // The connection went: every message out is to be handed again.
  void connectionLost() {
    for (std::size_t i = 0; i < handed_; ++i) entries_[i].messageId.reset();
    handed_ = 0;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    Outgoing message;
    std::optional<int> messageId;  // while out
  };

  std::size_t capacity_;
  std::size_t window_;
  std::deque<Entry> entries_;
  std::size_t handed_ = 0;  // the messages out: entries_[0, handed_)
};

}  // namespace tonalog
