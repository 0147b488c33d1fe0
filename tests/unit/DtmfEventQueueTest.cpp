// The lock-free queue between the listening thread and the register's reader.
#include "decoder/DtmfEventQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace tonalog {
namespace {

// Builds a tone-start event for key '1' whose sample field carries `n`, so the tests can check
// arrival order by that field alone.
DtmfEvent numbered(std::int64_t n) { return {DtmfEvent::Kind::ToneOn, '1', n}; }

TEST(DtmfEventQueue, GivesEventsBackInOrderAndSaysWhenEmpty) {
  auto queue = std::make_unique<DtmfEventQueue>();
  DtmfEvent event;
  EXPECT_FALSE(queue->tryPop(event));
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(queue->tryPush(numbered(n)));
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(queue->tryPop(event));
    EXPECT_EQ(event.sample, n);
  }
  EXPECT_FALSE(queue->tryPop(event));
}

TEST(DtmfEventQueue, RefusesWhenFullAndTakesAgainAfterAPop) {
  auto queue = std::make_unique<DtmfEventQueue>();
  // Fills exactly kCapacity slots, so the push that follows has no room and must be refused.
  for (std::size_t n = 0; n < DtmfEventQueue::kCapacity; ++n)
    ASSERT_TRUE(queue->tryPush(numbered(static_cast<std::int64_t>(n))));
  EXPECT_FALSE(queue->tryPush(numbered(-1)));
  DtmfEvent event;
  // One pop frees one slot, and the oldest event, numbered 0, comes out first.
  ASSERT_TRUE(queue->tryPop(event));
  EXPECT_EQ(event.sample, 0);
  EXPECT_TRUE(queue->tryPush(numbered(1000000)));
  std::int64_t last = 0;
  while (queue->tryPop(event)) last = event.sample;
  EXPECT_EQ(last, 1000000);
}

TEST(DtmfEventQueue, CarriesEveryEventAcrossThreadsInOrder) {
  auto queue = std::make_unique<DtmfEventQueue>();
  constexpr std::int64_t kEvents = 200000;  // many times the capacity, so the ring wraps and fills
  std::thread producer([&] {
    for (std::int64_t n = 0; n < kEvents; ++n) {
      while (!queue->tryPush(numbered(n))) std::this_thread::yield();
    }
  });
  std::int64_t expected = 0;
  DtmfEvent event;
  // The consumer spins with yields until every number arrives; ASSERT_EQ stops at the first lost,
  // repeated or reordered event.
  while (expected < kEvents) {
    if (!queue->tryPop(event)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(event.sample, expected);
    ++expected;
  }
  // Joined before the last check, so no push is still running when the queue must be empty.
  producer.join();
  EXPECT_FALSE(queue->tryPop(event));
}

}  // namespace
}  // namespace tonalog
