// The detector thread's events on their way to the register's reader: a
// single-producer, single-consumer ring without locks.
//
// Each side owns one index and reads the other's with acquire ordering; it
// keeps its own copy of the other's index and reloads it only when that copy
// says the ring is full (for the producer) or empty (for the consumer). So a
// pop that finds nothing is one compare of two numbers of its own and one load
// of a cache line the producer writes only when it pushes: no lock, no system
// call. The two sides' indices live on separate cache lines. The ring holds
// kCapacity events; a producer that finds it full keeps the rest itself.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "decoder/DtmfEvent.h"

namespace tonalog {

class DtmfEventQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;  // a power of two

  // Producer side: appends `event`; false (and nothing changed) when full.
  bool tryPush(const DtmfEvent& event) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - headSeen_ == kCapacity) {
      headSeen_ = head_.load(std::memory_order_acquire);
      if (tail - headSeen_ == kCapacity) return false;
    }
    slots_[tail & (kCapacity - 1)] = event;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Producer side: how many events have been pushed so far.
  std::uint64_t pushed() const { return tail_.load(std::memory_order_relaxed); }

  // Consumer side: whether no event waits (one pushed meanwhile is seen by the next look).
  bool empty() const {
    return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
  }

  // Consumer side: takes the oldest event into `event`; false when there is none.
  bool tryPop(DtmfEvent& event) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tailSeen_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (head == tailSeen_) return false;
    }
    event = slots_[head & (kCapacity - 1)];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the capacity must be a power of two");

  // The consumer's line: its index and its copy of the producer's.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  std::uint64_t tailSeen_ = 0;
  // The producer's line: its index and its copy of the consumer's.
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  std::uint64_t headSeen_ = 0;
  alignas(64) std::array<DtmfEvent, kCapacity> slots_{};
};

}  // namespace tonalog
