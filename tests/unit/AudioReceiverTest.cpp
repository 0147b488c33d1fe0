// The receiver's timeline under a clock moved by hand: when the strobe falls
// and rises, the latched code, dropouts bridged, readers that stall or a
// listening thread that runs late, the register acquired once, and a line
// lost part-way.
#include "decoder/AudioReceiver.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "DtmfSignal.h"
#include "base/RunTimeError.h"

namespace tonalog {
namespace {

using namespace dtmfsignal;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A clock the test moves; the listening thread's sleeps end when it has been moved far enough.
class ManualAudioClock final : public AudioClock {
 public:
  nanoseconds now() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  bool sleepUntil(nanoseconds when) override {
    std::unique_lock<std::mutex> lock(mutex_);
    sleepingUntil_ = when;
    changed_.notify_all();
    changed_.wait(lock, [&] { return interrupted_ || now_ >= when; });
    sleepingUntil_.reset();
    return !interrupted_;
  }
  void interrupt() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  // Moves the time to `when` and waits until the listener has done all that was due by then.
  void advanceTo(nanoseconds when) {
    std::unique_lock<std::mutex> lock(mutex_);
    now_ = when;
    changed_.notify_all();
    changed_.wait(lock, [&] { return sleepingUntil_ && *sleepingUntil_ > now_; });
  }
  // Moves the time to `when` without waiting for the listener (which may stop instead of sleeping).
  void release(nanoseconds when) {
    const std::lock_guard<std::mutex> lock(mutex_);
    now_ = when;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  nanoseconds now_{0};
  std::optional<nanoseconds> sleepingUntil_;
  bool interrupted_ = false;
};

// A recording as the line, paced like a file; it can fail after a number of samples.
class ScriptedSource final : public AudioSource {
 public:
  ScriptedSource(std::vector<float> samples, std::optional<std::size_t> failAt)
      : samples_(std::move(samples)), failAt_(failAt) {}
  AudioRead read(std::span<float> block) override {
    std::size_t n = 0;
    for (; n < block.size(); ++n, ++at_) {
      if (failAt_ && at_ >= *failAt_) return {n, true};
      block[n] = at_ < samples_.size() ? samples_[at_] : 0.0f;
    }
    return {n, false};
  }
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }

 private:
  std::vector<float> samples_;
  std::optional<std::size_t> failAt_;
  std::size_t at_ = 0;
  std::string place_ = "in audio device test";
};

// A receiver on `signal` with the default detector and a manual clock.
struct Rig {
  explicit Rig(const Signal& signal, std::optional<std::size_t> failAt = std::nullopt) {
    auto owned = std::make_unique<ManualAudioClock>();
    clock = owned.get();
    receiver = std::make_unique<AudioReceiver>(std::make_unique<ScriptedSource>(signal.samples, failAt),
                                               makeDtmfDetector({}), std::move(owned));
  }
  std::uint8_t read() { return receiver->readPortByte(889); }
  ManualAudioClock* clock;
  std::unique_ptr<AudioReceiver> receiver;
};

// Tones of `keys` at 80 ms with 80 ms pauses after 100 ms of silence.
Signal dialling(const std::string& keys, KeyPress press = {}) {
  return makeDialling(tonesForKeys(keys, press), LineConditions{});
}

// The time of sample `n`.
nanoseconds at(std::int64_t n) { return nanoseconds(n * 125000); }

// The status values in the order the reader saw them change, reading once after each 1 ms.
std::vector<std::pair<std::uint8_t, nanoseconds>> changes(Rig& rig, nanoseconds until) {
  std::vector<std::pair<std::uint8_t, nanoseconds>> seen{{rig.read(), nanoseconds(0)}};
  for (nanoseconds t = milliseconds(1); t <= until; t += milliseconds(1)) {
    rig.clock->advanceTo(t);
    const std::uint8_t value = rig.read();
    if (value != seen.back().first) seen.emplace_back(value, t);
  }
  return seen;
}

TEST(AudioReceiver, StrobeFallsDuringTheToneAndRisesAfterWithTheCodeLatched) {
  const Signal signal = dialling("59");
  Rig rig(signal);
  rig.receiver->acquire(889);
  const auto seen = changes(rig, milliseconds(600));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].first, 128);  // idle, code 0
  const std::uint8_t expected[] = {5 << 3, 128 | 5 << 3, 9 << 3, 128 | 9 << 3};
  for (std::size_t i = 0; i < 4; ++i) {
    const TonePlacement& tone = signal.tones[i / 2];
    const nanoseconds edge = at(i % 2 == 0 ? tone.startSample : tone.endSample);
    EXPECT_EQ(seen[i + 1].first, expected[i]) << "change " << i;
    EXPECT_GT(seen[i + 1].second, edge) << "change " << i;
    EXPECT_LE(seen[i + 1].second, edge + milliseconds(70)) << "change " << i;
  }
}

// The threads of this process, and the signals each blocks.
std::map<std::string, unsigned long long> blockedByThread() {
  std::map<std::string, unsigned long long> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0)
        threads[task.path().filename()] = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return threads;
}

// The listening thread takes no signal, so that every signal goes to the
// main thread: a break interrupts its waits, and a job-control stop that it
// holds back while a record is written is held back for the whole process.
TEST(AudioReceiver, TheListeningThreadTakesNoSignal) {
  Rig rig(dialling("5"));
  const auto before = blockedByThread();
  rig.receiver->acquire(889);
  std::size_t listeners = 0;
  for (const auto& [thread, blocked] : blockedByThread()) {
    if (before.count(thread) != 0) continue;
    ++listeners;
    for (const int signal : {SIGTSTP, SIGTERM, SIGINT, SIGALRM, SIGWINCH})
      EXPECT_NE(blocked >> (signal - 1) & 1, 0u) << strsignal(signal);
  }
  EXPECT_EQ(listeners, 1u);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTSTP), 0) << "the main thread's own mask changed";
}

TEST(AudioReceiver, NothingIsHeardBeforeTheRegisterIsAcquired) {
  Rig rig(dialling("5"));
  EXPECT_EQ(rig.read(), 128);
  rig.receiver->acquire(889);
  rig.receiver->acquire(889);  // once only: the second changes nothing
  const auto seen = changes(rig, milliseconds(300));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].first, 5 << 3);
  EXPECT_EQ(seen[2].first, 128 | 5 << 3);
}

TEST(AudioReceiver, ADropoutInsideAToneGivesNoSecondPulse) {
  KeyPress broken;
  broken.dropouts = {{30, 10}};
  Rig rig(dialling("0", broken));
  rig.receiver->acquire(889);
  const auto seen = changes(rig, milliseconds(400));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].first, 10 << 3);
  EXPECT_EQ(seen[2].first, 128 | 10 << 3);
}

TEST(AudioReceiver, AReaderThatStallsStillSeesEachPulseInTurn) {
  KeyPress brisk;
  brisk.onMs = 40;
  brisk.offMs = 40;
  Rig rig(dialling("1559#", brisk));
  rig.receiver->acquire(889);
  rig.clock->advanceTo(milliseconds(1000));  // everything heard before the first read
  std::vector<std::uint8_t> reads;
  for (int i = 0; i < 12; ++i) reads.push_back(rig.read());
  const std::vector<std::uint8_t> expected{1 << 3,  128 | 1 << 3,  5 << 3,        128 | 5 << 3,
                                           5 << 3,  128 | 5 << 3,  9 << 3,        128 | 9 << 3,
                                           12 << 3, 128 | 12 << 3, 128 | 12 << 3, 128 | 12 << 3};
  EXPECT_EQ(reads, expected);
}

TEST(AudioReceiver, AListenerRunningLateCatchesUpWithoutLosingAPulse) {
  Rig rig(dialling("9595"));
  rig.receiver->acquire(889);
  std::string keys;
  bool low = false;
  // The listener is held up for up to 150 ms at a time; the reader polls between.
  for (const int step : {3, 150, 7, 120, 1, 100, 40, 150, 2, 110, 90}) {
    rig.clock->advanceTo(rig.clock->now() + milliseconds(step));
    for (int i = 0; i < 3; ++i) {
      const std::uint8_t value = rig.read();
      if (!low && (value & 128) == 0) keys += (value >> 3) == 9 ? '9' : '5';
      low = (value & 128) == 0;
    }
  }
  EXPECT_EQ(keys, "9595");
}

TEST(AudioReceiver, ALostLineDeliversWhatWasHeardThenEndsTheRun) {
  const Signal signal = dialling("95");
  const std::size_t lostAt =
      static_cast<std::size_t>(signal.tones[1].endSample + 800);  // after the second tone has ended
  Rig rig(signal, lostAt);
  rig.receiver->acquire(889);
  rig.clock->advanceTo(milliseconds(400));
  std::vector<std::uint8_t> seen{rig.read(), rig.read()};
  rig.clock->release(milliseconds(600));  // past the loss: the listener publishes it and stops
  std::optional<RunTimeError> failure;
  for (long i = 0; i < 100000000 && !failure; ++i) {  // bounded only so that a fault cannot hang the suite
    try {
      const std::uint8_t value = rig.read();
      if (value != seen.back()) seen.push_back(value);
    } catch (const RunTimeError& error) {
      failure = error;
    }
    std::this_thread::yield();
  }
  ASSERT_TRUE(failure) << "no error after the line was lost";
  EXPECT_STREQ(failure->what(), "Device I/O error");
  EXPECT_EQ(failure->place(), "in audio device test");
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{9 << 3, 128 | 9 << 3, 5 << 3, 128 | 5 << 3}));
  EXPECT_THROW(rig.read(), RunTimeError);
}

}  // namespace
}  // namespace tonalog
