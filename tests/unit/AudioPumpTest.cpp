// One listening step: changes published in order, held back when the queue
// is full rather than dropped, and the lost line published after them.
#include "decoder/AudioPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tonalog {
namespace {

// A detector that reports `perBlock` numbered tone starts for every block it is given.
class CountingDetector final : public DtmfDetector {
 public:
  explicit CountingDetector(int perBlock) : perBlock_(perBlock) {}
  void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override {
    if (samples.empty()) return;
    for (int i = 0; i < perBlock_; ++i) changes.push_back({DtmfEvent::Kind::ToneOn, '1', next_++});
  }

 private:
  int perBlock_;
  std::int64_t next_ = 0;
};

// A line that delivers full blocks until block `lostAfter`, which comes half and fails.
class FailingSource final : public AudioSource {
 public:
  explicit FailingSource(int lostAfter) : lostAfter_(lostAfter) {}
  AudioRead read(std::span<float> block) override {
    if (++blocks_ < lostAfter_) return {block.size(), false};
    return {block.size() / 2, true};
  }
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }

 private:
  int lostAfter_;
  int blocks_ = 0;
  std::string place_ = "in audio device test";
};

// Everything in the queue now, in order.
std::vector<DtmfEvent> drain(DtmfEventQueue& queue) {
  std::vector<DtmfEvent> events;
  DtmfEvent event;
  while (queue.tryPop(event)) events.push_back(event);
  return events;
}

TEST(AudioPump, HoldsBackWhatAFullQueueCannotTakeAndSendsItLaterInOrder) {
  FailingSource source(1000);
  CountingDetector detector(700);
  auto queue = std::make_unique<DtmfEventQueue>();
  AudioPump pump(source, detector, *queue);
  ASSERT_TRUE(pump.step());
  ASSERT_TRUE(pump.step());  // 1400 changes for a queue of 1024
  EXPECT_FALSE(pump.flush());
  std::vector<DtmfEvent> events = drain(*queue);
  EXPECT_EQ(events.size(), DtmfEventQueue::kCapacity);
  EXPECT_TRUE(pump.flush());
  for (const DtmfEvent& e : drain(*queue)) events.push_back(e);
  ASSERT_EQ(events.size(), 1400u);
  for (std::size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].sample, static_cast<std::int64_t>(i));
}

TEST(AudioPump, PublishesTheLostLineAfterEverythingHeardBeforeIt) {
  FailingSource source(3);
  CountingDetector detector(2);
  auto queue = std::make_unique<DtmfEventQueue>();
  AudioPump pump(source, detector, *queue);
  EXPECT_TRUE(pump.step());
  EXPECT_TRUE(pump.step());
  EXPECT_FALSE(pump.step());
  const std::vector<DtmfEvent> events = drain(*queue);
  ASSERT_EQ(events.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(events[i].kind, DtmfEvent::Kind::ToneOn);
  EXPECT_EQ(events[6].kind, DtmfEvent::Kind::LineLost);
  EXPECT_EQ(events[6].sample, 80 + 80 + 40);
}

// A source of two lines: each line's part of the block reaches its own
// detector and queue, and a failure of the source is published on both.
TEST(AudioPump, EachLineHasItsPartItsDetectorAndItsQueueAndAllShareTheLoss) {
  class TwoLines final : public AudioSource {
   public:
    AudioRead read(std::span<float> block) override {
      EXPECT_EQ(block.size(), 2 * AudioPump::kBlockSamples);
      std::fill(block.begin(), block.begin() + 80, 1.0f);
      std::fill(block.begin() + 80, block.end(), 2.0f);
      return {80, ++blocks_ == 2};
    }
    std::size_t lineCount() const override { return 2; }
    bool needsPacing() const override { return true; }
    const std::string& place() const override { return place_; }

   private:
    int blocks_ = 0;
    std::string place_ = "in audio device test";
  };
  // Reports one tone start whose key tells the first sample's value.
  class ValueDetector final : public DtmfDetector {
   public:
    void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override {
      changes.push_back({DtmfEvent::Kind::ToneOn, static_cast<char>('0' + samples.front()), 0});
    }
  };
  TwoLines source;
  ValueDetector first, second;
  auto firstQueue = std::make_unique<DtmfEventQueue>();
  auto secondQueue = std::make_unique<DtmfEventQueue>();
  AudioPump pump(source, {{&first, firstQueue.get()}, {&second, secondQueue.get()}});
  EXPECT_TRUE(pump.step());
  EXPECT_FALSE(pump.step());
  for (const auto& [queue, key] : {std::pair{firstQueue.get(), '1'}, std::pair{secondQueue.get(), '2'}}) {
    const std::vector<DtmfEvent> events = drain(*queue);
    ASSERT_EQ(events.size(), 3u) << key;
    EXPECT_EQ(events[0].key, key);
    EXPECT_EQ(events[1].key, key);
    EXPECT_EQ(events[2].kind, DtmfEvent::Kind::LineLost);
    EXPECT_EQ(events[2].sample, 160);
  }
}

}  // namespace
}  // namespace tonalog
