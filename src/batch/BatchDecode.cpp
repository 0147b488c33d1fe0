#include "batch/BatchDecode.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/BreakRequest.h"
#include "base/IsoTime.h"
#include "base/MessageText.h"
#include "base/RunTimeError.h"
#include "base/ThreadSignals.h"
#include "batch/CallRelay.h"
#include "batch/RecordingChannels.h"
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

// Thrown from a job's progress report once the writer needs no more of it.
class DecodeCancelled : public std::exception {};

// How many units the jobs may decode ahead of the one being written, for
// each job: what waits is only the calls of the units done, so a wide window
// costs little, and it lets the jobs go on past a long recording.
constexpr std::size_t kWindowPerJob = 8;

// The writer's look at the jobs, while it waits: as often as the progress line is redrawn.
constexpr std::chrono::milliseconds kWriterLook{100};

// Recordings are opened one at a time: libsndfile tells why an opening
// failed in one place shared by the whole process, which a job opening
// another file at the same moment would overwrite.
std::mutex openingRecording;

// Makes a detector of each kind the units use once before the jobs start, as
// spandsp sets up its tables shared by all detectors at the first one made.
template <typename Units>
void prepareDetectors(const Units& units) {
  std::vector<DtmfSettings> made;
  for (const auto& unit : units) {
    const DtmfSettings& settings = unit.choice.settings;
    const bool seen = std::any_of(made.begin(), made.end(), [&](const DtmfSettings& other) {
      return other.kind == settings.kind && other.dialToneFilter == settings.dialToneFilter;
    });
    if (seen) continue;
    makeDtmfDetector(settings);
    made.push_back(settings);
  }
}

}  // namespace

struct BatchDecode::Heard {
  Outcome outcome;
  double seconds = 0;                      // of audio heard
  std::vector<std::string> messages;       // said after its calls
  std::optional<RunTimeError> logFailure;  // a sink failed while its calls went out
};

// Only what tells the unit apart stays for the whole run, as a list may
// hold a great many: its relay is made when it is first needed and let go,
// with what it heard, once the unit is written.
struct BatchDecode::Unit {
  std::size_t recording = 0;  // its recording's place in the command line
  AudioChoice choice;         // with the channel, for a channel heard as a line
  bool ofLines = false;       // a channel of a recording heard as lines
  bool byWriter = false;      // a FIFO, whose open a break must be able to end
  std::unique_ptr<CallRelay> relay;
  std::unique_ptr<Heard> heard;  // once decoded
};

// Decodes units on threads of their own, at most a window ahead of the one
// the writer waits for. The writer tells the jobs where it is (`await`),
// which also waits until that unit is decoded, redrawing the progress line
// meanwhile; destroying the jobs cancels what is under way and joins them.
class BatchDecode::Jobs {
 public:
  Jobs(BatchDecode& decode, std::vector<Unit>& units, const std::optional<Moment>& start, float tagDelay,
       int jobs)
      : decode_(decode),
        units_(units),
        start_(start),
        tagDelay_(tagDelay),
        window_(kWindowPerJob * static_cast<std::size_t>(jobs)) {
    const SignalsBlockedForNewThreads signalsToTheWriter;  // its waits are the ones a break must end
    for (int job = 0; job < jobs; ++job) threads_.emplace_back([this] { work(); });
  }
  ~Jobs() {
    {
      const std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Lets the jobs run a window past unit `index`, opens its relay with
  // `shift`, and waits until it is decoded; decodes it here when it is the
  // writer's own.
  void await(std::size_t index, std::chrono::microseconds shift) {
    std::unique_lock lock(mutex_);
    head_ = index;
    changed_.notify_all();
    CallRelay& relay = decode_.relayOf(units_[index]);
    lock.unlock();
    relay.open(shift);  // the calls kept go out with no lock held: the jobs go on meanwhile
    if (units_[index].byWriter) {
      units_[index].heard =
          decode_.decode(units_[index], start_, tagDelay_, [](const BatchProgress::Done&) {});
      return;
    }
    lock.lock();
    while (!units_[index].heard) {
      changed_.wait_for(lock, kWriterLook);
      showProgress();
    }
  }

 private:
  // A job: takes the next unit while there is one within the window, and decodes it.
  void work() {
    std::int64_t bytes = 0;
    double seconds = 0;
    const BatchDecode::ProgressReport report = [&](const BatchProgress::Done& done) {
      if (cancelled_.load()) throw DecodeCancelled();
      bytesDone_ += done.bytes - bytes;
      secondsDone_ += done.seconds - seconds;
      bytes = done.bytes;
      seconds = done.seconds;
    };
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return cancelled_ || taken_ >= units_.size() || taken_ < head_ + window_; });
        if (cancelled_ || taken_ >= units_.size()) return;
        index = taken_++;
        if (units_[index].byWriter) continue;
        decode_.relayOf(units_[index]);
      }
      bytes = 0;
      seconds = 0;
      std::unique_ptr<Heard> heard;
      try {
        heard = decode_.decode(units_[index], start_, tagDelay_, report);
      } catch (const DecodeCancelled&) {
        return;
      }
      {
        const std::lock_guard lock(mutex_);
        units_[index].heard = std::move(heard);
        ++unitsDone_;
      }
      changed_.notify_all();
    }
  }

  // Redraws the progress line with every job's part in it. Called with the lock held.
  void showProgress() {
    decode_.progress_.rename("decoded " + std::to_string(unitsDone_) + " of " +
                             std::to_string(units_.size()));
    decode_.progress_.update({bytesDone_.load(), -1, secondsDone_.load(), -1});
  }

  BatchDecode& decode_;
  std::vector<Unit>& units_;
  std::optional<Moment> start_;
  float tagDelay_;
  std::size_t window_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> cancelled_ = false;
  std::size_t taken_ = 0;  // units given to a job
  std::size_t head_ = 0;   // the unit the writer waits for
  std::size_t unitsDone_ = 0;
  std::atomic<std::int64_t> bytesDone_ = 0;
  std::atomic<double> secondsDone_ = 0;
};

BatchDecode::BatchDecode(CallSinks sinks, std::ostream& messages, BatchProgress& progress)
    : sinks_(std::move(sinks)), messages_(messages), progress_(progress) {}

BatchDecode::~BatchDecode() = default;

float BatchDecode::tagDelay(double seconds) { return IdleGap::passes(seconds, kPassesPerSecond); }

int BatchDecode::availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

std::vector<BatchDecode::Unit> BatchDecode::plan(const std::vector<std::string>& recordings) {
  std::vector<Unit> units;
  units.reserve(recordings.size());
  for (std::size_t index = 0; index < recordings.size(); ++index) {
    Unit unit;
    unit.recording = index;
    try {
      unit.choice = audioFileChoice(recordings[index], StandardInput::Free);
    } catch (const AudioOpenError&) {
      unit.choice.name = recordings[index];  // decoding says why
    }
    const bool standardInput = unit.choice.name == AudioFileSource::kStandardInput;
    // Signals go to the writer alone: only there does a break end the wait in a FIFO's open for its sender.
    struct stat status {};
    unit.byWriter =
        !standardInput && ::stat(unit.choice.name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    // A recording heard as one line is one unit; so is a file with lines that cannot be opened, which says
    // why.
    const int channels = unit.choice.form.lines ? recordingChannels(unit.choice) : 0;
    unit.choice.form.lines = false;
    if (channels < 1) {
      units.push_back(std::move(unit));
      continue;
    }
    for (int channel = 1; channel <= channels; ++channel) {
      Unit line;
      line.recording = index;
      line.choice = unit.choice;
      line.choice.form.channel = channel;
      line.byWriter = unit.byWriter;
      line.ofLines = true;
      units.push_back(std::move(line));
    }
  }
  return units;
}

int BatchDecode::run(const BatchSettings& settings) {
  std::vector<Unit> units = plan(settings.recordings);
  const float delay = tagDelay(settings.gapSeconds);
  const int jobs = static_cast<int>(std::min<std::size_t>(std::max(settings.jobs, 1), units.size()));
  if (jobs <= 1) {
    // One job: the writer decodes each unit itself, its relay already open.
    const int status =
        writeInOrder(units, settings.start, [&](std::size_t index, std::chrono::microseconds shift) {
          Unit& unit = units[index];
          relayOf(unit).open(shift);
          progress_.begin(shownName(unit));
          unit.heard = decode(unit, settings.start, delay,
                              [this](const BatchProgress::Done& done) { progress_.update(done); });
        });
    BreakRequest::clear();
    return status;
  }
  progress_.begin("");
  prepareDetectors(units);
  int status = 0;
  {
    Jobs decoding(*this, units, settings.start, delay, jobs);
    status = writeInOrder(units, settings.start, [&](std::size_t index, std::chrono::microseconds shift) {
      decoding.await(index, shift);
    });
  }  // every job ended, those past a break by it
  BreakRequest::clear();
  return status;
}

CallRelay& BatchDecode::relayOf(Unit& unit) {
  if (!unit.relay) unit.relay = std::make_unique<CallRelay>(sinks_);
  return *unit.relay;
}

std::string BatchDecode::shownName(const Unit& unit) {
  const AudioChoice& choice = unit.choice;
  if (choice.name == AudioFileSource::kStandardInput) return "standard input";
  std::string name = MessageText::escaped(choice.name);
  if (unit.ofLines) name += " (channel " + std::to_string(choice.form.channel) + ")";
  return name;
}

int BatchDecode::writeInOrder(std::vector<Unit>& units, const std::optional<Moment>& firstStart,
                              const Await& await) {
  std::optional<Moment> start = firstStart;
  Tally tally;
  try {
    bool broken = false;
    for (std::size_t index = 0; index < units.size() && !broken;) {
      const std::size_t recording = units[index].recording;
      Outcome outcome{true, 0, false};
      double heardSeconds = 0;  // the longest of its channels
      for (; index < units.size() && units[index].recording == recording && !broken; ++index) {
        Unit& unit = units[index];
        // Its calls are moved from the first recording's start, where it was decoded from, to its own.
        await(index, start ? *start - *firstStart : std::chrono::microseconds::zero());
        const Heard& heard = *unit.heard;
        if (heard.logFailure) throw *heard.logFailure;
        for (const std::string& message : heard.messages) say(message);
        outcome.readToEnd = outcome.readToEnd && heard.outcome.readToEnd;
        outcome.calls += heard.outcome.calls;
        broken = heard.outcome.broken;  // the units after it are not written
        heardSeconds = std::max(heardSeconds, heard.seconds);
        unit.relay.reset();  // written: only its place in the list stays
        unit.heard.reset();
      }
      if (start) *start = after(*start, heardSeconds);
      ++tally.recordings;
      tally.calls += outcome.calls;
      if (!outcome.readToEnd) ++tally.notReadToEnd;
      if (outcome.readToEnd && outcome.calls == 0) ++tally.withoutCalls;
    }
  } catch (const RunTimeError& error) {
    say(std::string("tonalog: cannot write the log: ") + error.what() + " " +
        MessageText::escaped(error.place()));
    say(summary(tally));
    return kNotAllReadStatus;
  }
  say(summary(tally));
  return tally.notReadToEnd == 0 ? kAllReadStatus : kNotAllReadStatus;
}

std::string BatchDecode::summary(const Tally& tally) {
  return "tonalog: " + counted(tally.recordings, "recording", "recordings") + ", " +
         counted(tally.calls, "call", "calls") + ", " + std::to_string(tally.notReadToEnd) +
         " not read to the end, " + std::to_string(tally.withoutCalls) + " with no calls";
}

std::unique_ptr<BatchDecode::Heard> BatchDecode::decode(const Unit& unit, const std::optional<Moment>& start,
                                                        float tagDelay, const ProgressReport& report) {
  auto made = std::make_unique<Heard>();
  Heard& heard = *made;
  const AudioChoice& choice = unit.choice;
  std::unique_ptr<AudioFileSource> source;
  try {
    const std::lock_guard opening(openingRecording);
    source = std::make_unique<AudioFileSource>(choice.name, choice.form, BreakEndsWait::Yes);
  } catch (const AudioOpenError& error) {
    heard.messages.push_back(std::string("tonalog: ") + error.what());
    // A break that cut the open short (a FIFO waiting for its sender) stops the run here.
    heard.outcome.broken = BreakRequest::pending();
    return made;
  }
  const bool standardInput = choice.name == AudioFileSource::kStandardInput;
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
  RecordingRegister heardLine(*source, *detector, [&] {
    const AudioFileSource::Progress done = source->progress();
    const double fraction =
        length.frames > 0 ? static_cast<double>(done.framesRead) / static_cast<double>(length.frames) : 0;
    report(
        {static_cast<std::int64_t>(fraction * static_cast<double>(std::max<std::int64_t>(length.bytes, 0))),
         length.bytes, static_cast<double>(done.framesRead) / length.rate, declaredSeconds});
  });
  heardLine.holdSilence(static_cast<std::int64_t>(tagDelay) + 1);

  // The live loop's parts, with a screen that nobody sees and a keyboard that never has a key.
  ScreenModel model;
  NullDisplay nobody;
  ScreenWriter screen(model, nobody);
  NoKeySource noKeys;
  KeyboardInput keyboard(noKeys, screen, InputMode::Terminal);
  StatusPoller poller(heardLine, 0);
  SampleClock clock(recordingStart, heardLine);
  HeldToneSkip skip(heardLine);
  unit.relay->setClock(clock);
  SequenceTagger tagger(poller, screen, keyboard, clock, {unit.relay.get()}, &skip);
  tagger.setSource(CallSource{lineLabel(choice), choice.name}, recordingStart);
  LoopEnd end;
  try {
    end = runCallLoop(tagger, heardLine, tagDelay);
  } catch (const RunTimeError& error) {
    heard.logFailure = error;  // the relay was open, and a sink failed
    return made;
  }
  heard.outcome = Outcome{!end.broken, end.calls, end.broken};

  heard.seconds = static_cast<double>(source->progress().framesRead) / length.rate;
  const std::string shownName = BatchDecode::shownName(unit);
  if (end.broken) {
    heard.messages.push_back("tonalog: " + shownName + ": stopped by " + breakSignalName() + " after " +
                             secondsText(heard.seconds) +
                             " s of audio; the calls heard before it are kept, the rest is not read");
  } else if (source->failed()) {
    heard.messages.push_back("tonalog: " + shownName + ": read error after " + secondsText(heard.seconds) +
                             " s of audio; the calls heard before it are kept");
    heard.outcome.readToEnd = false;
  } else if (source->truncated()) {
    heard.messages.push_back("tonalog: " + shownName + " is truncated: its sound ends after " +
                             secondsText(heard.seconds) +
                             " s, before the length its header gives; the calls heard are kept");
    heard.outcome.readToEnd = false;
  }
  return made;
}

void BatchDecode::say(const std::string& message) {
  progress_.clear();
  messages_ << message << std::endl;
}

}  // namespace tonalog
