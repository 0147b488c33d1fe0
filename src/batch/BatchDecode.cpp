#include "batch/BatchDecode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/BreakRequest.h"
#include "base/IsoTime.h"
#include "base/MessageText.h"
#include "base/RunTimeError.h"
#include "batch/RecordingRegister.h"
#include "calls/SequenceTagger.h"
#include "console/Display.h"
#include "console/KeyboardInput.h"
#include "console/ScreenModel.h"
#include "console/ScreenWriter.h"
#include "decoder/AudioOpen.h"
#include "decoder/DtmfDetector.h"
#include "decoder/StatusPoller.h"

namespace tonalog {

namespace {

static_assert(BatchDecode::kPassesPerSecond == kDtmfSampleRate, "one pass a sample of the detector's line");

// The recording's clock: the moment of the sample last read.
class SampleClock final : public Clock {
 public:
  SampleClock(Moment start, const RecordingRegister& recording) : start_(start), recording_(recording) {}
  TimeOfDay timeOfDay() override { return IsoTime::localTimeOfDay(now()); }
  CalendarDate date() override { return IsoTime::localDate(now()); }
  Moment now() override {
    return start_ + std::chrono::microseconds(recording_.lastRead() * 1'000'000 / 8000);
  }

 private:
  Moment start_;
  const RecordingRegister& recording_;
};

// Seconds with one decimal, for messages.
std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

// A moment `seconds` after `moment`, to the microsecond.
Moment after(Moment moment, double seconds) {
  return moment + std::chrono::microseconds(std::llround(seconds * 1e6));
}

// When the file at `path` was last written; now when that cannot be told.
Moment modified(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  return Moment(std::chrono::seconds(status.st_mtim.tv_sec)) +
         std::chrono::microseconds(status.st_mtim.tv_nsec / 1000);
}

// Before each pass of the wait for a tone's end: the samples that certainly
// still hold the tone are passed over, as their passes would only read it.
class HeldToneSkip final : public PassGate {
 public:
  explicit HeldToneSkip(RecordingRegister& recording) : recording_(recording) {}
  void pace() override {
    if (recording_.toneHeld()) recording_.skip(recording_.steadyReads());
  }

 private:
  RecordingRegister& recording_;
};

// How the call loop over a recording ended.
struct LoopEnd {
  float calls = 0;      // calls logged
  bool broken = false;  // a break stopped it before the recording's end
};

// Runs the call loop over the recording until it has all been heard, or a
// break stops it; every call ends up tagged, the one still open at a break
// with the moment it came. Passes in which nothing can happen (no tone, and
// no key ever pressed here) are counted, not run.
LoopEnd runCallLoop(SequenceTagger& tagger, RecordingRegister& recording, float tagDelay) {
  CallState call;
  bool broken = false;
  try {
    while (!recording.finished()) {
      if (!recording.toneHeld()) {
        const auto quiet = static_cast<std::uint64_t>(recording.steadyReads());
        recording.skip(static_cast<std::int64_t>(tagger.countQuietPasses(call, tagDelay, quiet)));
      }
      tagger.pollingPass(call, tagDelay);
    }
  } catch (const BreakRequested&) {
    broken = true;
  }
  tagger.finishOpenCall(call);
  // A break that ended a wait for standard input ended its recording early.
  return LoopEnd{call.callsLogged, broken || BreakRequest::pending()};
}

// The name of the signal behind a break, as "SIGTERM".
std::string breakSignalName() {
  const char* name = sigabbrev_np(BreakRequest::source());
  return name == nullptr ? "a signal" : std::string("SIG") + name;
}

// "1 call", "2 calls".
std::string counted(double count, const char* one, const char* many) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f %s", count, count == 1 ? one : many);
  return text;
}

}  // namespace

float BatchDecode::tagDelay(double seconds) { return IdleGap::passes(seconds, kPassesPerSecond); }

int BatchDecode::run(const BatchSettings& settings) {
  std::optional<Moment> start = settings.start;
  const float delay = tagDelay(settings.gapSeconds);
  Tally tally;
  try {
    for (const std::string& recording : settings.recordings) {
      const Outcome outcome = decode(recording, start, delay);
      ++tally.recordings;
      tally.calls += outcome.calls;
      if (!outcome.readToEnd) ++tally.notReadToEnd;
      if (outcome.readToEnd && outcome.calls == 0) ++tally.withoutCalls;
      if (outcome.broken) break;  // the recordings after it are not read
    }
  } catch (const RunTimeError& error) {
    say(std::string("tonalog: cannot write the log: ") + error.what() + " " +
        MessageText::escaped(error.place()));
    say(summary(tally));
    return kNotAllReadStatus;
  }
  BreakRequest::clear();
  say(summary(tally));
  return tally.notReadToEnd == 0 ? kAllReadStatus : kNotAllReadStatus;
}

std::string BatchDecode::summary(const Tally& tally) {
  return "tonalog: " + counted(tally.recordings, "recording", "recordings") + ", " +
         counted(tally.calls, "call", "calls") + ", " + std::to_string(tally.notReadToEnd) +
         " not read to the end, " + std::to_string(tally.withoutCalls) + " with no calls";
}

BatchDecode::Outcome BatchDecode::decode(const std::string& recording, std::optional<Moment>& start,
                                         float tagDelay) {
  AudioChoice choice;
  std::unique_ptr<AudioFileSource> source;
  try {
    choice = audioFileChoice(recording, StandardInput::Free);
    source = std::make_unique<AudioFileSource>(choice.name, choice.form, BreakEndsWait::Yes);
  } catch (const AudioOpenError& error) {
    say(std::string("tonalog: ") + error.what());
    return {};
  }
  const bool standardInput = choice.name == AudioFileSource::kStandardInput;
  const std::string shownName = standardInput ? "standard input" : MessageText::escaped(choice.name);
  const AudioFileSource::Progress length = source->progress();
  const double declaredSeconds = length.frames >= 0 ? static_cast<double>(length.frames) / length.rate : -1;
  Moment recordingStart;
  if (start) {
    recordingStart = *start;
  } else if (standardInput) {
    recordingStart = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  } else {
    recordingStart = after(modified(choice.name), -std::max(declaredSeconds, 0.0));
  }

  const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(choice.settings);
  progress_.begin(shownName);
  RecordingRegister heard(*source, *detector, [&] {
    const AudioFileSource::Progress done = source->progress();
    const double fraction =
        length.frames > 0 ? static_cast<double>(done.framesRead) / static_cast<double>(length.frames) : 0;
    progress_.update(
        {static_cast<std::int64_t>(fraction * static_cast<double>(std::max<std::int64_t>(length.bytes, 0))),
         length.bytes, static_cast<double>(done.framesRead) / length.rate, declaredSeconds});
  });
  heard.holdSilence(static_cast<std::int64_t>(tagDelay) + 1);

  // The live loop's parts, with a screen that nobody sees and a keyboard that never has a key.
  ScreenModel model;
  NullDisplay nobody;
  ScreenWriter screen(model, nobody);
  NoKeySource noKeys;
  KeyboardInput keyboard(noKeys, screen, InputMode::Terminal);
  StatusPoller poller(heard, 0);
  SampleClock clock(recordingStart, heard);
  HeldToneSkip skip(heard);
  SequenceTagger tagger(poller, screen, keyboard, clock, sinks_, &skip);
  tagger.setSource(CallSource{lineLabel(choice), choice.name}, recordingStart);
  const LoopEnd end = runCallLoop(tagger, heard, tagDelay);
  Outcome outcome{!end.broken, end.calls, end.broken};

  const double heardSeconds = static_cast<double>(source->progress().framesRead) / length.rate;
  if (start) *start = after(*start, heardSeconds);
  if (end.broken) {
    say("tonalog: " + shownName + ": stopped by " + breakSignalName() + " after " +
        secondsText(heardSeconds) + " s of audio; the calls heard before it are kept, the rest is not read");
  } else if (source->failed()) {
    say("tonalog: " + shownName + ": read error after " + secondsText(heardSeconds) +
        " s of audio; the calls heard before it are kept");
    outcome.readToEnd = false;
  } else if (source->truncated()) {
    say("tonalog: " + shownName + " is truncated: its sound ends after " + secondsText(heardSeconds) +
        " s, before the length its header gives; the calls heard are kept");
    outcome.readToEnd = false;
  }
  return outcome;
}

void BatchDecode::say(const std::string& message) {
  progress_.clear();
  messages_ << message << std::endl;
}

}  // namespace tonalog
