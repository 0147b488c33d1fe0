#include "app/Calibration.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "base/AppendFile.h"
#include "base/BreakRequest.h"
#include "base/FloatCount.h"
#include "base/MessageText.h"
#include "base/NumberText.h"
#include "base/RunTimeError.h"
#include "base/WordWrap.h"
#include "console/TerminalModes.h"
#include "calls/SequenceTagger.h"

namespace tonalog::Calibration {

namespace {

constexpr double kLongestDelay = kLongestFloatCount;  // the idle count stops there
constexpr std::uint64_t kPassesBetweenClockReads = 4096;

std::string formatLine(const char* format, double a, double b = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// One delay line: the passes that stand for `seconds`, or why no delay can.
std::string delayLine(double seconds, double passesPerSecond) {
  const double delay = std::round(seconds * passesPerSecond);
  if (delay > kLongestDelay) {
    return formatLine("  delay for about %.1f s:  none (longer than the longest delay)\n", seconds);
  }
  return formatLine("  delay for about %.1f s:  %.0f\n", seconds, std::max(delay, 1.0));
}

using Clock = std::chrono::steady_clock;

// Runs passes with a call open, counting them, until the time is up or a key
// is pressed.
void runPasses(SequenceTagger& tagger, CallState& call, float tagDelay, Clock::time_point start,
               std::chrono::milliseconds duration, Measurement& m) {
  for (auto now = start; now - start < duration; now = Clock::now()) {
    for (std::uint64_t i = 0; i < kPassesBetweenClockReads; ++i, ++m.passes) {
      if (!tagger.pollingPass(call, tagDelay)) {
        m.stoppedByKey = true;
        return;
      }
    }
  }
}

// The passes and the time they took, up to the end, a key or a break.
Measurement measure(SequenceTagger& tagger, CallState& call, float tagDelay,
                    std::chrono::milliseconds duration) {
  Measurement m;
  const auto start = Clock::now();
  try {
    runPasses(tagger, call, tagDelay, start, duration, m);
  } catch (const BreakRequested&) {
    BreakRequest::clear();
    m.stoppedByBreak = true;
  }
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return m;
}

}  // namespace

Measurement measureOnConsole(PortReader& receiver, float statusAddress, std::chrono::milliseconds duration);

// What the pace means on this machine, and the rate a run makes with it.
std::string paceLine(std::uint32_t pace, double unpacedRate, double& runRate) {
  runRate = unpacedRate;
  if (pace == 0) return "  pace: none (--pace max): every pass as fast as the machine allows\n";
  const double asked = pace;
  if (unpacedRate >= asked) {
    runRate = asked;
    return formatLine("  pace: %.0f passes per second, which this machine keeps\n", asked);
  }
  return formatLine(
      "  pace: %.0f passes per second, more than this machine makes: a run falls behind, "
      "makes about %.0f, and says so at its end\n",
      asked, unpacedRate);
}

std::string report(std::optional<float> statusAddress, const Measurement& m, std::uint32_t pace) {
  std::string text = "Calibration";
  if (statusAddress) {
    const auto port = StatusPoller::portNumber(*statusAddress);
    text += " at status address " + NumberText::hexText(port.value_or(0)) + " (hex)";
  }
  text += formatLine(", %.0f passes in %.2f s", static_cast<double>(m.passes), m.seconds);
  if (m.stoppedByKey) {
    text += ", stopped early by a key";
  } else if (m.stoppedByBreak) {
    text += ", stopped early by a break";
  }
  text += ":\n";
  if (m.passes == 0 || m.seconds <= 0) return text + "  nothing was measured.\n";
  const double unpacedRate = static_cast<double>(m.passes) / m.seconds;
  text += formatLine("  polling passes per second, unpaced: %.0f\n", unpacedRate);
  double rate = unpacedRate;
  text += paceLine(pace, unpacedRate, rate);
  for (double seconds : {0.5, 1.0, 2.0}) text += delayLine(seconds, rate);
  text += formatLine("  longest delay that can tag a call: %.0f passes, about %.1f s\n", kLongestDelay,
                     kLongestDelay / rate);
  return text;
}

int run(PortReader& receiver, std::optional<float> statusAddress, std::uint32_t pace,
        std::chrono::milliseconds duration) {
  const float address = statusAddress.value_or(kDefaultAddress);
  try {
    receiver.acquire(*StatusPoller::portNumber(address));
    const Measurement m = measureOnConsole(receiver, address, duration);
    std::cout << report(statusAddress, m, pace);
    return 0;
  } catch (const RunTimeError& error) {
    std::cerr << "tonalog: " << error.what() << " " << MessageText::escaped(error.place()) << "\n"
              << wrappedForTerminal(receiver.failureAdvice(), STDERR_FILENO, kScreenColumns - 1) << "\n";
    return 1;
  }
}

// Measures with the keyboard in the modes of a run, given back before the report.
Measurement measureOnConsole(PortReader& receiver, float statusAddress, std::chrono::milliseconds duration) {
  TerminalModes modes(STDIN_FILENO, STDOUT_FILENO);
  modes.enter("");                        // the key poll must not wait for a line
  BreakRequest::installSignalHandlers();  // a signal stops the measurement; the modes are given back
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen(model, display);
  FdKeySource keys(STDIN_FILENO, modes.inputIsTerminal());
  KeyboardInput keyboard(keys, screen, InputMode::Terminal);
  SystemClock clock;
  StatusPoller poller(receiver, *StatusPoller::portNumber(statusAddress));
  SequenceTagger tagger(poller, screen, keyboard, clock, {});  // nothing is tagged, so nothing goes out
  CallState call;
  call.sequenceOpen = 1;            // a call waits, so each pass counts as in a real run
  const float neverReached = 0.5f;  // as a delay: nothing is tagged or written
  return measure(tagger, call, neverReached, duration);
}

}  // namespace tonalog::Calibration
