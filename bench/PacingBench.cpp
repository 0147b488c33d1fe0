// What paced polling delivers on this machine, measured on the real decoder
// loop (SequenceTagger with PassPacer and PollWaiter, the keyboard on a
// pseudo-terminal):
//
//   tonalog_pacing_bench rate [--busy N] [--pace P] [--windows W]
//     passes per second in W (10) windows of one second, with N processes
//     running `yes >/dev/null` beside it (0);
//   tonalog_pacing_bench latency [--busy N] [--pace P] [--keys K]
//     the audio receiver heard in real time, K (150) tones of 50 ms with 50 ms
//     between them: from the detector's tone event (in the listening thread)
//     to the key's echo being presented on the display, p50, p99 and max
//     (PACING_BENCH_DEBUG=1 lists the keys that took over 1 ms);
//   tonalog_pacing_bench idle [--pace P] [--seconds S]
//     the processor time of an idle decoder loop (all the process's threads),
//     as a share of one core over S (5) seconds, and the receiver's system
//     calls a second where it is a GPIO chip, with each receiver in turn: a
//     register that never signals, the audio receiver hearing silence, and
//     the GPIO receiver on an idle chip (IdleGpioSystem) following StD's
//     edges, and on one without edges at the pace P and at its own.
//
// Pace 0 is `--pace max`.
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DtmfSignal.h"
#include "calls/PassPacer.h"
#include "calls/PollWaiter.h"
#include "calls/SequenceTagger.h"
#include "console/KeyboardInput.h"
#include "decoder/AudioClock.h"
#include "decoder/AudioReceiver.h"
#include "decoder/DtmfDetector.h"
#include "decoder/GpioReceiver.h"

#include "IdleGpioSystem.h"
#include "RawPty.h"

namespace {

using namespace tonalog;
using SteadyClock = std::chrono::steady_clock;

// Processes that keep the processors busy while the measurement runs.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
        execlp("yes", "yes", static_cast<char*>(nullptr));
        _exit(127);
      }
      pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (const pid_t pid : pids_) kill(pid, SIGTERM);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// A register that never shows a tone and counts its reads.
class CountingIdleRegister final : public PortReader {
 public:
  std::uint8_t readPortByte(std::uint16_t) override {
    reads.fetch_add(1, std::memory_order_relaxed);
    return 255;
  }
  std::atomic<std::uint64_t> reads{0};
};

// The decoder loop of a run: everything real but the file system, which holds no call here.
struct Loop {
  Loop(PortReader& receiver, std::uint32_t pace, Display& display)
      : screen(model, display),
        keys(pty.slave(), true),
        keyboard(keys, screen, InputMode::Terminal),
        waiter(keyboard, receiver),
        pacer(waiter, pace),
        poller(receiver, 889),
        tagger(poller, screen, keyboard, clock, {}, &pacer) {}
  RawPty pty;
  ScreenModel model;
  ScreenWriter screen;
  FdKeySource keys;
  KeyboardInput keyboard;
  PollWaiter waiter;
  PassPacer pacer;
  StatusPoller poller;
  SystemClock clock;
  SequenceTagger tagger;
};

int measureRate(int busy, std::uint32_t pace, int windows) {
  CountingIdleRegister receiver;
  NullDisplay display;
  Loop loop(receiver, pace, display);
  BusyProcesses others(busy);
  CallState call;
  std::thread decoding([&] { loop.tagger.run(call, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settled
  std::printf("pace %u, %d busy processes: passes in each 1-second window\n", pace, busy);
  auto windowStart = SteadyClock::now();
  std::uint64_t countStart = receiver.reads.load();
  double worst = 0;
  for (int w = 1; w <= windows; ++w) {
    std::this_thread::sleep_until(windowStart + std::chrono::seconds(1));
    const auto now = SteadyClock::now();
    const std::uint64_t count = receiver.reads.load();
    const double seconds = std::chrono::duration<double>(now - windowStart).count();
    const double rate = static_cast<double>(count - countStart) / seconds;
    const double off = pace == 0 ? 0 : 100.0 * (rate - pace) / pace;
    worst = std::max(worst, std::abs(off));
    std::printf("  window %2d: %9.0f passes/s  (%+.2f%%)\n", w, rate, off);
    windowStart = now;
    countStart = count;
  }
  loop.pty.type("x");
  decoding.join();
  std::printf("  largest deviation from the pace: %.2f%%\n", worst);
  std::printf("%s", loop.pacer.shortfallNote().c_str());
  return 0;
}

// The detector of a run, noting when it reports each tone's start.
class TimedDetector final : public DtmfDetector {
 public:
  explicit TimedDetector(std::vector<SteadyClock::time_point>& onsets, std::mutex& mutex)
      : inner_(makeDtmfDetector(DtmfSettings{})), onsets_(onsets), mutex_(mutex) {}
  void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override {
    const std::size_t before = changes.size();
    inner_->process(samples, changes);
    const auto now = SteadyClock::now();
    std::lock_guard lock(mutex_);
    for (std::size_t i = before; i < changes.size(); ++i) {
      if (changes[i].kind == DtmfEvent::Kind::ToneOn) onsets_.push_back(now);
    }
  }

 private:
  std::unique_ptr<DtmfDetector> inner_;
  std::vector<SteadyClock::time_point>& onsets_;
  std::mutex& mutex_;
};

// Samples from memory, paced by the listening thread like a file.
class MemorySource final : public AudioSource {
 public:
  explicit MemorySource(std::vector<float> samples) : samples_(std::move(samples)) {}
  AudioRead read(std::span<float> block) override {
    std::size_t n = 0;
    for (; n < block.size(); ++n) block[n] = next_ < samples_.size() ? samples_[next_++] : 0.0f;
    return AudioRead{n, false};
  }
  bool needsPacing() const override { return true; }
  const std::string& place() const override { return place_; }

 private:
  std::vector<float> samples_;
  std::size_t next_ = 0;
  std::string place_ = "in memory";
};

// Notes when each echoed key is presented.
class TimedDisplay final : public Display {
 public:
  void cleared() override {}
  void characterPut(std::uint8_t character) override {
    if (character >= '0' && character <= '9') ++unshown_;
  }
  void lineAdvanced(bool) override {}
  void bellRung() override {}
  void present(const ScreenModel&) override {
    if (unshown_ == 0) return;
    const auto now = SteadyClock::now();
    for (; unshown_ > 0; --unshown_) shown.push_back(now);
  }
  std::vector<SteadyClock::time_point> shown;

 private:
  int unshown_ = 0;
};

int measureLatency(int busy, std::uint32_t pace, int keys) {
  std::string digits;
  for (int i = 0; i < keys; ++i) digits.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
  dtmfsignal::KeyPress pattern;
  pattern.onMs = 50;
  pattern.offMs = 50;
  dtmfsignal::LineConditions line;
  line.leadMs = 300;
  const dtmfsignal::Signal signal = dtmfsignal::makeDialling(dtmfsignal::tonesForKeys(digits, pattern), line);
  std::vector<SteadyClock::time_point> onsets;
  std::mutex mutex;
  AudioReceiver receiver(std::make_unique<MemorySource>(signal.samples),
                         std::make_unique<TimedDetector>(onsets, mutex),
                         std::make_unique<SteadyAudioClock>());
  TimedDisplay display;
  Loop loop(receiver, pace, display);
  BusyProcesses others(busy);
  receiver.acquire(889);
  CallState call;
  std::thread decoding([&] { loop.tagger.run(call, 0); });
  const auto length =
      std::chrono::milliseconds(static_cast<int>(signal.samples.size() / 8)) + std::chrono::seconds(1);
  std::this_thread::sleep_for(length);
  loop.pty.type("x");
  decoding.join();
  std::lock_guard lock(mutex);
  std::vector<double> latencies;
  for (std::size_t i = 0; i < std::min(onsets.size(), display.shown.size()); ++i) {
    latencies.push_back(std::chrono::duration<double, std::milli>(display.shown[i] - onsets[i]).count());
    if (std::getenv("PACING_BENCH_DEBUG") && latencies.back() > 1)
      std::printf("key %zu: %.3f ms\n", i, latencies.back());
  }
  std::printf("audio receiver, pace %u, %d busy processes: %zu tones heard, %zu keys shown\n", pace, busy,
              onsets.size(), display.shown.size());
  if (latencies.empty()) return 1;
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(latencies.size()));
    return latencies[std::min(latencies.size() - 1, index)];
  };
  std::printf("  tone event to key presented: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.5), at(0.99),
              latencies.back());
  return 0;
}

// The processor time the whole process has used so far, every thread's.
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the decoder loop idle on `receiver` and prints its share of a core,
// and of `calls` (the GPIO chip's system calls, where given) a second.
void measureIdleWith(const char* name, PortReader& receiver, std::uint32_t pace, int seconds,
                     const std::atomic<std::uint64_t>* calls = nullptr) {
  NullDisplay display;
  Loop loop(receiver, pace, display);
  receiver.acquire(889);
  CallState call;
  std::thread decoding([&] { loop.tagger.run(call, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settled
  const auto start = SteadyClock::now();
  const double cpuStart = processSeconds();
  const std::uint64_t callsStart = calls != nullptr ? calls->load() : 0;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const double cpu = processSeconds() - cpuStart;
  const std::uint64_t callsMade = calls != nullptr ? calls->load() - callsStart : 0;
  loop.pty.type("x");
  decoding.join();
  std::printf("  %-44s pace %6u: %5.2f%% of a core", name, pace, 100.0 * cpu / wall);
  if (calls != nullptr) std::printf(", %7.0f chip calls/s", static_cast<double>(callsMade) / wall);
  std::printf("\n");
}

int measureIdle(std::uint32_t pace, int seconds) {
  std::printf("idle decoder loop, %d s each: processor time of the whole process\n", seconds);
  {
    CountingIdleRegister receiver;
    measureIdleWith("a register that never signals", receiver, pace, seconds);
  }
  {
    AudioReceiver receiver(std::make_unique<MemorySource>(std::vector<float>{}),
                           makeDtmfDetector(DtmfSettings{}), std::make_unique<SteadyAudioClock>());
    measureIdleWith("audio receiver, silence", receiver, pace, seconds);
  }
  const GpioWiring wiring = parseGpioWiring("gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23");
  {
    IdleGpioSystem chip(true);
    GpioReceiver receiver(chip, wiring);
    measureIdleWith("GPIO receiver, StD's edges", receiver, pace, seconds, &chip.calls);
  }
  IdleGpioSystem chip(false);
  GpioReceiver receiver(chip, wiring);
  measureIdleWith("GPIO receiver, no edges: StD read each pass", receiver, pace, seconds, &chip.calls);
  measureIdleWith("GPIO receiver, no edges, at its own pace", receiver, *receiver.recommendedPace(), seconds,
                  &chip.calls);
  return 0;
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int busy = option(argc, argv, "--busy", 0);
  if (mode == "rate") {
    return measureRate(busy,
                       static_cast<std::uint32_t>(option(argc, argv, "--pace", PassPacer::kDefaultPace)),
                       option(argc, argv, "--windows", 10));
  }
  if (mode == "latency") {
    return measureLatency(busy,
                          static_cast<std::uint32_t>(option(argc, argv, "--pace", PassPacer::kDefaultPace)),
                          option(argc, argv, "--keys", 150));
  }
  if (mode == "idle") {
    return measureIdle(static_cast<std::uint32_t>(option(argc, argv, "--pace", PassPacer::kDefaultPace)),
                       option(argc, argv, "--seconds", 5));
  }
  std::fprintf(stderr,
               "usage: tonalog_pacing_bench rate|latency|idle [--busy N] [--pace P] [--windows W] [--keys K] "
               "[--seconds S]\n");
  return 2;
}
