// The cost of one polling pass, which is what the user's idle delay counts:
// the register read, the keyboard poll and the tests of the pass. Measured
// with an in-memory receiver, once with an in-memory keyboard (the logic
// alone) and once with a real pseudo-terminal (the read() every pass makes),
// and the keyboard poll on the pseudo-terminal by itself.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>

#include "console/KeyboardInput.h"
#include "console/TerminalRenderer.h"
#include "console/ScreenWriter.h"
#include "calls/CallLog.h"
#include "calls/SequenceTagger.h"

#include "RawPty.h"

namespace {

using namespace tonalog;

// A register that never shows a tone.
class IdleRegister final : public PortReader {
 public:
  std::uint8_t readPortByte(std::uint16_t) override { return 255; }
};

// A keyboard nobody types on.
class SilentKeys final : public KeySource {
 public:
  KeyRead readAvailable(std::span<std::uint8_t>) override { return KeyRead{}; }
};

// Runs polling passes on an idle register; with `callOpen` a call waits to be
// tagged, so each pass also counts and tests the idle count.
void runPasses(benchmark::State& bench, KeySource& keys, Display& display, bool callOpen = false) {
  IdleRegister receiver;
  StatusPoller poller(receiver, 889);
  ScreenModel model;
  ScreenWriter screen(model, display);
  KeyboardInput keyboard(keys, screen, InputMode::Terminal);
  SystemClock clock;
  SequenceTagger tagger(poller, screen, keyboard, clock, {});
  CallState call;
  const float tagDelay = 0.5f;  // never reached: the call stays open
  call.sequenceOpen = callOpen ? 1 : 0;
  call.digitCount = callOpen ? 1 : 0;
  for (auto _ : bench) benchmark::DoNotOptimize(tagger.pollingPass(call, tagDelay));
}

void BM_PollingPassInMemory(benchmark::State& bench) {
  SilentKeys keys;
  NullDisplay display;
  runPasses(bench, keys, display);
}
BENCHMARK(BM_PollingPassInMemory);

void BM_PollingPassWithCallOpen(benchmark::State& bench) {
  SilentKeys keys;
  NullDisplay display;
  runPasses(bench, keys, display, true);
}
BENCHMARK(BM_PollingPassWithCallOpen);

void BM_PollingPassOnPty(benchmark::State& bench) {
  RawPty pty;
  FdKeySource keys(pty.slave(), true);
  NullDisplay display;
  runPasses(bench, keys, display);
}
BENCHMARK(BM_PollingPassOnPty);

// As on a real run: the renderer is asked to present before every poll and
// has nothing to draw once the decoder screen is up.
void BM_PollingPassOnPtyWithRenderer(benchmark::State& bench) {
  RawPty pty;
  FdKeySource keys(pty.slave(), true);
  const int devNull = open("/dev/null", O_WRONLY);
  FdWriter out(devNull);
  TerminalRenderer renderer(out, [] { return WindowSize{}; });
  runPasses(bench, keys, renderer);
  close(devNull);
}
BENCHMARK(BM_PollingPassOnPtyWithRenderer);

void BM_PollKeyOnPty(benchmark::State& bench) {
  RawPty pty;
  FdKeySource keys(pty.slave(), true);
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen(model, display);
  KeyboardInput keyboard(keys, screen, InputMode::Terminal);
  for (auto _ : bench) benchmark::DoNotOptimize(keyboard.pollKey());
}
BENCHMARK(BM_PollKeyOnPty);

// One record appended to a log file on disk: open, lock, tail scan, one write,
// fdatasync, close. The sync is most of the cost, and what a logged call is
// worth: the figure depends on the disk under /tmp.
void BM_RecordAppend(benchmark::State& bench) {
  char folder[] = "/tmp/tonalog-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    bench.SkipWithError("no temporary folder");
    return;
  }
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  SystemClock clock;
  Call call;
  call.storedKeys = "15558675309";
  for (auto _ : bench) {
    call.recorded = Stamp{clock.timeOfDay(), clock.date()};
    CallLog::writeRecord(call, files);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordAppend);

}  // namespace

BENCHMARK_MAIN();
