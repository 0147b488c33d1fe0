// The pacer against a clock the test moves: passes follow the schedule, waits
// are cut short by a wake, a stall is caught up within its bound, a machine
// too slow for the pace is noticed, and the decoder loop waits before every
// register read, in its passes and in the wait for a tone's release.
#include "calls/PassPacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Fakes.h"
#include "base/RunTimeError.h"
#include "calls/ScreenSink.h"
#include "calls/SequenceTagger.h"
#include "decoder/ScriptReceiver.h"

namespace tonalog {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Time that passes only when the pacer waits or the test says so. Wakes (a
// key, a tone) come at set times and cut a wait short.
class FakeWaiter final : public PaceWaiter {
 public:
  nanoseconds now() override { return time; }
  bool waitUntil(nanoseconds deadline) override {
    ++waits;
    if (alwaysWoken) return true;
    if (!wakes.empty() && wakes.front() < deadline) {
      time = std::max(time, wakes.front());
      wakes.erase(wakes.begin());
      return true;
    }
    time = std::max(time, deadline);
    return false;
  }
  void sleepUntil(nanoseconds deadline) override {
    ++waits;
    time = std::max(time, deadline);
  }

  nanoseconds time{seconds(100)};
  std::vector<nanoseconds> wakes;  // in order
  bool alwaysWoken = false;        // a descriptor that stays readable
  int waits = 0;
};

// Runs passes of `cost` each until the clock reaches `until`; returns the start time of each.
std::vector<nanoseconds> runPasses(PassPacer& pacer, FakeWaiter& waiter, nanoseconds until,
                                   nanoseconds cost) {
  std::vector<nanoseconds> starts;
  while (waiter.time < until) {
    pacer.pace();
    starts.push_back(waiter.time);
    waiter.time += cost;
  }
  return starts;
}

// In each second the pace's passes, give or take those gathered into one wait
// at the second's edge; and each pass at its due time or within one wait after it.
TEST(PassPacer, MakesThePacesPassesInEachSecond) {
  for (const std::uint32_t pace : {100U, 7'919U, 10'000U, 1'000'000U}) {
    FakeWaiter waiter;
    PassPacer pacer(waiter, pace);
    const nanoseconds start = waiter.time;
    const std::vector<nanoseconds> starts = runPasses(pacer, waiter, start + seconds(3), nanoseconds(100));
    const double gathered = std::max(1.0, static_cast<double>(PassPacer::kWakeInterval.count()) * pace / 1e9);
    for (int second = 0; second < 3; ++second) {
      const auto inSecond = std::count_if(starts.begin(), starts.end(), [&](nanoseconds t) {
        return t >= start + seconds(second) && t < start + seconds(second + 1);
      });
      EXPECT_NEAR(static_cast<double>(inSecond), pace, gathered) << "pace " << pace << ", second " << second;
    }
    // Never ahead of the schedule, and behind it by no more than the passes gathered into one wait.
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const double due = static_cast<double>(k) * 1e9 / pace;
      const double at = static_cast<double>((starts[k] - start).count());
      ASSERT_GE(at, std::floor(due)) << "pace " << pace << ", pass " << k;
      ASSERT_LE(at, due + static_cast<double>(PassPacer::kWakeInterval.count()) + 1e9 / pace)
          << "pace " << pace << ", pass " << k;
    }
  }
}

TEST(PassPacer, GathersWaitsSoAnIdleLoopWakesRarely) {
  FakeWaiter waiter;
  PassPacer pacer(waiter, 10'000);
  runPasses(pacer, waiter, waiter.time + seconds(1), nanoseconds(100));
  EXPECT_LE(waiter.waits, seconds(1) / PassPacer::kWakeInterval + 1);
}

TEST(PassPacer, AWakeRunsTheDuePassAtOnce) {
  FakeWaiter waiter;
  PassPacer pacer(waiter, 100);  // a pass every 10 ms
  pacer.pace();
  const nanoseconds first = waiter.time;
  waiter.wakes = {first + milliseconds(3)};
  pacer.pace();
  EXPECT_EQ(waiter.time, first + milliseconds(3));
  // The schedule stands: the pass after it is due at its own time.
  pacer.pace();
  EXPECT_EQ(waiter.time, first + milliseconds(20));
}

// An input at its end polls ready for ever; the loop must keep its pace and not spin.
TEST(PassPacer, WakesThatNeverStopCannotDriveTheLoopPastItsPace) {
  FakeWaiter waiter;
  waiter.alwaysWoken = true;
  PassPacer pacer(waiter, 1'000);
  const nanoseconds start = waiter.time;
  const std::vector<nanoseconds> starts = runPasses(pacer, waiter, start + seconds(1), nanoseconds(100));
  EXPECT_LE(starts.size(), 1'001U);
  EXPECT_GE(starts.size(), 999U);
}

struct StallCase {
  const char* name;
  nanoseconds stall;
  nanoseconds dropped;  // of the stall, whose passes are not made up
};

TEST(PassPacer, CatchesUpAfterAStallWithinOneSecondsWorth) {
  for (const StallCase& c :
       {StallCase{"short", milliseconds(300), nanoseconds(0)},
        StallCase{"at the bound", seconds(1), nanoseconds(0)}, StallCase{"long", seconds(5), seconds(4)}}) {
    FakeWaiter waiter;
    PassPacer pacer(waiter, 10'000);
    const nanoseconds start = waiter.time;
    runPasses(pacer, waiter, start + milliseconds(500), nanoseconds(100));
    waiter.time += c.stall;  // not scheduled
    const int waitsBefore = waiter.waits;
    const std::vector<nanoseconds> after =
        runPasses(pacer, waiter, start + milliseconds(1500) + c.stall, nanoseconds(100));
    // After the stall: the passes of the stall less the dropped part, and those
    // of the second that follows (give or take the passes gathered into one
    // wait); the missed ones were run back to back.
    const auto expected = (c.stall - c.dropped) / nanoseconds(100'000) + 10'000;
    const double gathered = static_cast<double>(PassPacer::kWakeInterval / nanoseconds(100'000));
    EXPECT_NEAR(static_cast<double>(after.size()), static_cast<double>(expected), gathered) << c.name;
    EXPECT_EQ(after.size() > 1 && after[1] - after[0] == nanoseconds(100), true) << c.name;
    EXPECT_GT(waiter.waits, waitsBefore) << c.name;
    EXPECT_NEAR(static_cast<double>(pacer.droppedForStalls().count()), static_cast<double>(c.dropped.count()),
                static_cast<double>(PassPacer::kWakeInterval.count()))
        << c.name;
    EXPECT_EQ(pacer.droppedForSlowness(), nanoseconds(0)) << c.name;
    EXPECT_EQ(pacer.shortfallNote(), "") << c.name;
  }
}

TEST(PassPacer, NoticesAMachineTooSlowForThePace) {
  FakeWaiter waiter;
  PassPacer pacer(waiter, 1'000'000);
  runPasses(pacer, waiter, waiter.time + seconds(3), nanoseconds(2'000));  // half the pace at most
  EXPECT_EQ(waiter.waits, 0);
  EXPECT_NEAR(std::chrono::duration<double>(pacer.droppedForSlowness()).count(), 0.5, 0.01);
  EXPECT_NE(pacer.shortfallNote().find("could not keep the pace of 1000000 polling passes a second"),
            std::string::npos)
      << pacer.shortfallNote();
}

TEST(PassPacer, UnpacedNeverWaits) {
  FakeWaiter waiter;
  PassPacer pacer(waiter, PassPacer::kUnpaced);
  for (int i = 0; i < 1000; ++i) pacer.pace();
  EXPECT_EQ(waiter.waits, 0);
  EXPECT_EQ(waiter.time, seconds(100));
}

// A receiver that notes the time of each read.
// The decoder loop's screen that nobody sees, keyboard and clock.
struct LoopParts {
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
  testing::FakeKeySource keys;
  KeyboardInput keyboard{keys, screen, InputMode::Terminal};
  testing::FixedClock clock;
};

class TimedReceiver final : public PortReader {
 public:
  TimedReceiver(const std::string& script, FakeWaiter& waiter)
      : script_(ScriptReceiver::parse(script, "test")), waiter_(waiter) {}
  std::uint8_t readPortByte(std::uint16_t port) override {
    readAt.push_back(waiter_.time);
    waiter_.time += nanoseconds(500);  // what a read costs
    return script_.readPortByte(port);
  }
  std::vector<nanoseconds> readAt;

 private:
  ScriptReceiver script_;
  FakeWaiter& waiter_;
};

// Every register read waits for its pass, the reads of a held tone too, and
// the pace leaves the count of passes as it was: the call is still tagged in
// the delay-th pass after the release.
TEST(PassPacer, TheDecoderLoopReadsTheRegisterOncePerPacedPass) {
  FakeWaiter waiter;
  TimedReceiver receiver("idle x3\ntone 7 x4\nidle x10\ntone 8\nidle\n", waiter);
  StatusPoller poller(receiver, 889);
  LoopParts parts;
  PassPacer pacer(waiter, 100);
  ScreenSink screenLine(parts.screen);
  SequenceTagger tagger(poller, parts.screen, parts.keyboard, parts.clock, {&screenLine}, &pacer);
  parts.keys.typeAt(40, "x");
  CallState call;
  tagger.run(call, 9);
  ASSERT_GE(receiver.readAt.size(), 30U);
  for (std::size_t k = 1; k < receiver.readAt.size(); ++k) {
    EXPECT_EQ(receiver.readAt[k] - receiver.readAt[0], k * milliseconds(10)) << "read " << k;
  }
  EXPECT_EQ(testing::trimmedRow(parts.model, 1).substr(0, 2), "7 ");
  EXPECT_EQ(testing::trimmedRow(parts.model, 2).substr(0, 2), "8 ");
}

}  // namespace
}  // namespace tonalog

namespace tonalog {
namespace {

// Tones at set times on the fake clock; the wake of each start and end is
// queued on the waiter, as the audio receiver's descriptor would announce it.
class AnnouncingReceiver final : public PortReader {
 public:
  struct Tone {
    nanoseconds start, end;
  };
  AnnouncingReceiver(std::vector<Tone> tones, FakeWaiter& waiter, nanoseconds end)
      : tones_(std::move(tones)), waiter_(waiter), end_(end) {
    for (const Tone& tone : tones_) waiter_.wakes.insert(waiter_.wakes.end(), {tone.start, tone.end});
  }
  std::uint8_t readPortByte(std::uint16_t) override {
    ++reads;
    if (waiter_.time >= end_) throw RunTimeError("Device I/O error", "at the end of the test");
    last_ = byteAt(waiter_.time);
    waiter_.time += nanoseconds(500);  // what a read costs
    return last_;
  }
  bool changesAnnounced() const override { return byteAt(waiter_.time) == last_; }
  std::uint64_t reads = 0;

 private:
  std::uint8_t byteAt(nanoseconds t) const {
    for (const Tone& tone : tones_)
      if (t >= tone.start && t < tone.end) return 5 << 3;  // key 5, strobe on
    return 128;
  }
  std::vector<Tone> tones_;
  FakeWaiter& waiter_;
  nanoseconds end_;
  std::uint8_t last_ = 128;
};

// Notes the fake clock's time of each call it takes.
class TaggedAt final : public CallSink {
 public:
  explicit TaggedAt(FakeWaiter& waiter) : waiter_(waiter) {}
  void take(const Call& call) override { calls.push_back({call.storedKeys, waiter_.time}); }
  std::vector<std::pair<std::string, nanoseconds>> calls;

 private:
  FakeWaiter& waiter_;
};

// Where the receiver announces its changes, the loop sleeps between them and
// counts the passes instead of running them: the calls and the moments they
// are tagged are those of the pass schedule, each call tagged the delay's
// passes after its last tone, with reads only while a tone is held.
TEST(PassPacer, QuietPassesAreCountedNotRunWhereTheReceiverAnnouncesItsChanges) {
  struct Case {
    float delay;  // passes at 10,000 a second
    std::vector<std::string> calls;
  };
  const Case cases[] = {{3000, {"55", "5"}}, {9000, {"55", "5"}}, {12000, {"555"}}};
  for (const Case& c : cases) {
    FakeWaiter waiter;
    const nanoseconds t0 = waiter.time;
    // Two keys 80 ms apart, then one more a second after the second ends.
    AnnouncingReceiver receiver({{t0 + milliseconds(100), t0 + milliseconds(140)},
                                 {t0 + milliseconds(220), t0 + milliseconds(260)},
                                 {t0 + milliseconds(1260), t0 + milliseconds(1300)}},
                                waiter, t0 + seconds(4));
    StatusPoller poller(receiver, 889);
    LoopParts parts;
    PassPacer pacer(waiter, 10'000);
    TaggedAt tagged(waiter);
    SequenceTagger tagger(poller, parts.screen, parts.keyboard, parts.clock, {&tagged}, &pacer);
    CallState call;
    EXPECT_THROW(tagger.run(call, c.delay), RunTimeError);
    ASSERT_EQ(tagged.calls.size(), c.calls.size()) << c.delay;
    const nanoseconds lastEnds[] = {t0 + milliseconds(260), t0 + milliseconds(1300)};
    for (std::size_t k = 0; k < c.calls.size(); ++k) {
      EXPECT_EQ(tagged.calls[k].first, c.calls[k]) << c.delay;
      const nanoseconds expected =
          lastEnds[c.calls.size() == 1 ? 1 : k] + nanoseconds(100'000) * static_cast<std::int64_t>(c.delay);
      // Within the 5 ms of passes gathered into one wait, as any delay lasts.
      EXPECT_NEAR(static_cast<double>((tagged.calls[k].second - expected).count()), 0, 5'200'000) << c.delay;
    }
    // Reads while the tones are held (120 ms: 1,200 passes) and around the changes, of the run's 40,000
    // passes.
    EXPECT_LT(receiver.reads, 1300u) << c.delay;
  }
}

}  // namespace
}  // namespace tonalog
