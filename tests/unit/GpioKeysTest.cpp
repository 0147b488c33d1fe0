// The keys a run hears from the GPIO receiver, on simulated time: the real
// pacer and status poller drive the receiver as the decoder loop does, its
// waits ending at the first line change when the receiver's wake
// descriptor is readable (as PollWaiter's do), and stalls stop the process
// while the lines go on. Both ways of following StD hear the same keys from
// the same line changes; following its edges also hears tones too short for
// polling, and tones that come during a stall.
#include <poll.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeGpioSystem.h"
#include "calls/PassPacer.h"
#include "decoder/DtmfRegister.h"
#include "decoder/GpioReceiver.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"

namespace tonalog {
namespace {

using namespace tonalog::testing;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The process not run from `at` for `length`: a wake-up due in that time
// comes at its end, and a pass due then runs after it.
struct Stall {
  nanoseconds at;
  nanoseconds length;
};

bool readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1;
}

// The pacer's clock and waits on the lines' simulated time.
class SimulatedWaiter final : public PaceWaiter {
 public:
  SimulatedWaiter(FakeLines& lines, PortReader& receiver, std::vector<Stall> stalls)
      : lines_(lines), receiver_(receiver), stalls_(std::move(stalls)) {}

  nanoseconds now() override {
    while (!stalls_.empty() && lines_.now >= stalls_.front().at) {
      lines_.advanceTo(lines_.now + stalls_.front().length);
      stalls_.erase(stalls_.begin());
    }
    return lines_.now;
  }
  bool waitUntil(nanoseconds deadline) override {
    const int wake = receiver_.wakeDescriptor();
    for (;;) {
      if (wake >= 0 && readable(wake)) {
        receiver_.takeWake();
        return true;
      }
      const std::optional<nanoseconds> next = lines_.nextChange();
      if (!next || *next > deadline) break;
      wakeAt(*next);
    }
    wakeAt(deadline);
    return false;
  }
  void sleepUntil(nanoseconds deadline) override { wakeAt(deadline); }

 private:
  void wakeAt(nanoseconds t) {
    if (!stalls_.empty() && t >= stalls_.front().at) {
      t = std::max(t, stalls_.front().at + stalls_.front().length);
      stalls_.erase(stalls_.begin());
    }
    lines_.advanceTo(t);
  }

  FakeLines& lines_;
  PortReader& receiver_;
  std::vector<Stall> stalls_;
};

// A tone of the module: its key's code on Q1-Q4 and StD high from `start` for `length`.
struct Tone {
  char key;
  nanoseconds start;
  nanoseconds length;
};

std::vector<Tone> dialled(const std::string& keys, nanoseconds start, nanoseconds on, nanoseconds off) {
  std::vector<Tone> tones;
  for (const char key : keys) {
    tones.push_back(Tone{key, start, on});
    start += on + off;
  }
  return tones;
}

// How a run meets the lines: the chip's edges or not, the pace, the stalls.
struct RunConditions {
  bool edges = true;
  std::uint32_t pace = PassPacer::kDefaultPace;
  std::vector<Stall> stalls;
  nanoseconds codeReadStall{0};  // the process stops this long just before the first read of Q
};

// The keys the decoder loop hears from `tones` on the header's lines, which
// the wiring's `options` (",active-low...") may invert.
std::string keysHeard(const std::vector<Tone>& tones, const std::string& options, const RunConditions& run) {
  FakeGpioSystem system = boardSystem();
  FakeChipState& chip = system.chip("gpiochip0");
  if (!run.edges) chip.edgesError = ENODEV;
  FakeLines& lines = chip.lines;
  const GpioWiring wiring = parseGpioWiring(std::string("gpiochip0") + kHeaderLines + options);
  const auto physical = [&](std::size_t signal, int level) {
    return level ^ (wiring.activeLow[signal] ? 1 : 0);
  };
  for (std::size_t q = kQ1; q <= kQ4; ++q) lines.levels[kHeaderQ[q]] = physical(q, 0);
  lines.levels[kHeaderStD] = physical(kStD, 0);
  nanoseconds end{0};
  for (const Tone& tone : tones) {
    const unsigned code = DtmfRegister::codeOf(tone.key);
    for (std::size_t q = kQ1; q <= kQ4; ++q)
      lines.schedule(tone.start, kHeaderQ[q], physical(q, static_cast<int>((code >> q) & 1)));
    lines.schedule(tone.start, kHeaderStD, physical(kStD, 1));
    lines.schedule(tone.start + tone.length, kHeaderStD, physical(kStD, 0));
    end = std::max(end, tone.start + tone.length);
  }
  lines.advanceTo(nanoseconds(0));  // what sounds as decoding starts
  lines.codeReadStall = run.codeReadStall;

  GpioReceiver receiver(system, wiring);
  SimulatedWaiter waiter(lines, receiver, run.stalls);
  PassPacer pacer(waiter, run.pace);
  StatusPoller poller(receiver, 889);
  receiver.acquire(889);
  const auto over = [&, until = end + milliseconds(500)] { return lines.now >= until; };
  std::string keys;
  while (!over()) {
    pacer.pace();
    const float status = poller.readStatusByte();
    if ((static_cast<int>(status) & static_cast<int>(kStrobeMask)) != 0) continue;
    keys += KeyTable::lookUp(status).shownChar;
    poller.waitForRelease(over, [&] { pacer.pace(); });
  }
  return keys;
}

struct KeysCase {
  const char* name;
  std::vector<Tone> tones;
  std::string options;  // of the wiring
  std::string keys;
};

TEST(GpioKeys, EdgesAndPollingHearTheSameKeys) {
  const KeysCase cases[] = {
      {"a call at 50 ms a key and 50 ms between",
       dialled("5551234", milliseconds(20), milliseconds(50), milliseconds(50)), "", "5551234"},
      {"every code on Q1-Q4",
       dialled("1234567890*#ABCD", milliseconds(20), milliseconds(60), milliseconds(60)), "",
       "1234567890*#ABCD"},
      {"the shortest tones and pauses the module passes, 40 ms",
       dialled("0#9", milliseconds(20), milliseconds(40), milliseconds(40)), "", "0#9"},
      {"a key held for two seconds", {{'7', milliseconds(100), milliseconds(2000)}}, "", "7"},
      {"a key sounding as decoding starts", {{'8', milliseconds(0), milliseconds(300)}}, "", "8"},
      {"through an inverting stage", dialled("90#", milliseconds(20), milliseconds(50), milliseconds(50)),
       ",active-low", "90#"},
      {"only StD inverted", dialled("42", milliseconds(20), milliseconds(50), milliseconds(50)),
       ",active-low=std", "42"},
  };
  const RunConditions runs[] = {
      {true, PassPacer::kDefaultPace, {}, {}},
      {false, PassPacer::kDefaultPace, {}, {}},
      {false, GpioReceiver::kPolledPace, {}, {}},
  };
  for (const KeysCase& c : cases) {
    for (const RunConditions& run : runs) {
      EXPECT_EQ(keysHeard(c.tones, c.options, run), c.keys)
          << c.name << (run.edges ? ", edges" : ", polled") << " at pace " << run.pace;
    }
  }
}

TEST(GpioKeys, EdgesHearShortTonesAndTonesInAStall) {
  struct Case {
    const char* name;
    std::vector<Tone> tones;
    RunConditions run;
    std::string keys;
  };
  const nanoseconds t = milliseconds(100);  // where the tones begin
  const Case cases[] = {
      {"a tone of 1 ms, shorter than the 5 ms between the loop's wake-ups",
       {{'6', t, milliseconds(1)}},
       {},
       "6"},
      {"a tone of 50 us, between two passes", {{'3', t + microseconds(20), microseconds(50)}}, {}, "3"},
      {"a stall of 200 ms from just before a tone of 60 ms",
       {{'5', t, milliseconds(60)}},
       {true, PassPacer::kDefaultPace, {{t - microseconds(50), milliseconds(200)}}, {}},
       "5"},
      // The module holds only the last tone's code: the first tone's is gone
      // before any read, and it gives no key rather than the second's.
      {"a stall of 300 ms over two whole tones",
       dialled("12", t, milliseconds(50), milliseconds(50)),
       {true, PassPacer::kDefaultPace, {{t - microseconds(50), milliseconds(300)}}, {}},
       "2"},
      // The edges' times show that the second tone began before Q was read.
      {"the process stopped between taking a tone's start and reading Q until the next tone began",
       dialled("12", t, milliseconds(50), milliseconds(50)),
       {true, PassPacer::kDefaultPace, {}, milliseconds(150)},
       "2"},
      {"the process stopped before reading Q, but not past the next tone",
       dialled("12", t, milliseconds(50), milliseconds(50)),
       {true, PassPacer::kDefaultPace, {}, milliseconds(30)},
       "12"},
      // The kernel keeps 16 edges and drops later ones, here the last tone's
      // end: StD is read again, or the next tone would seem to go on from it.
      {"nine tones in a stall, begun during the first; the kernel's queue overflows",
       [&] {
         std::vector<Tone> tones =
             dialled("23456789", t + milliseconds(200), milliseconds(50), milliseconds(50));
         tones.insert(tones.begin(), Tone{'1', t, milliseconds(150)});
         tones.push_back(Tone{'0', t + milliseconds(1100), milliseconds(50)});
         return tones;
       }(),
       {true, PassPacer::kDefaultPace, {{t + milliseconds(50), milliseconds(910)}}, {}},
       "190"},
  };
  for (const Case& c : cases) EXPECT_EQ(keysHeard(c.tones, "", c.run), c.keys) << c.name;
}

}  // namespace
}  // namespace tonalog
