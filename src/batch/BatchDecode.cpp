#include "batch/BatchDecode.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/ClockText.h"
#include "base/RunTimeError.h"
#include "decoder/AudioFileSource.h"
#include "decoder/AudioOpen.h"
#include "decoder/DtmfDetector.h"
#include "decoder/DtmfRegister.h"
#include "decoder/KeyTable.h"

namespace tonalog {

namespace {

// Samples heard at a time: more than the live receiver's 10 ms blocks, as the
// detectors decide the same however their samples are cut up.
constexpr std::size_t kBlockSamples = 1024;
constexpr int kSilenceBlocksAfterEnd = 4;  // half a second: a key still sounding ends
constexpr double kRate = kDtmfSampleRate;

// A clock stopped at one moment, for the record of a call tagged then.
class StoppedClock final : public Clock {
 public:
  explicit StoppedClock(Moment moment) : moment_(moment) {}
  TimeOfDay timeOfDay() override { return IsoTime::localTimeOfDay(moment_); }
  CalendarDate date() override { return IsoTime::localDate(moment_); }

 private:
  Moment moment_;
};

// Seconds with one decimal, for messages.
std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

// When the file at `path` was last written; now when that cannot be told.
Moment modified(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  return Moment(std::chrono::seconds(status.st_mtim.tv_sec)) +
         std::chrono::microseconds(status.st_mtim.tv_nsec / 1000);
}

}  // namespace

// The keys of one recording as the receiver decides them, grouped into calls.
struct BatchDecode::Heard {
  DecodedCall call;                    // the call being collected
  DtmfRegister status;                 // the card's status byte, as the detector's decisions set it
  std::optional<HeardKey> sounding;  // the key that has started and not yet ended
  double lastEnd = 0;                  // when the call's last key ended

  // Whether the call so far is over: no key sounds and the gap has passed since its last key.
  bool over(double now) const { return !call.keys.empty() && !sounding && now - lastEnd >= call.gapSeconds; }
};

int BatchDecode::run(const BatchSettings& settings) {
  settings_ = &settings;
  std::optional<Moment> start = settings.start;
  bool allRead = true;
  try {
    for (const std::string& recording : settings.recordings) allRead = decode(recording, start) && allRead;
  } catch (const RunTimeError& error) {
    say(std::string("tonalog: cannot write the log: ") + error.what() + " " + error.place());
    return kNotAllReadStatus;
  }
  progress_.clear();
  return allRead ? kAllReadStatus : kNotAllReadStatus;
}

bool BatchDecode::decode(const std::string& recording, std::optional<Moment>& start) {
  AudioChoice choice;
  std::unique_ptr<AudioFileSource> source;
  try {
    choice = audioFileChoice(recording, StandardInput::Free);
    source = std::make_unique<AudioFileSource>(choice.name, choice.form);
  } catch (const AudioOpenError& error) {
    say(std::string("tonalog: ") + error.what());
    return false;
  }
  const bool standardInput = choice.name == AudioFileSource::kStandardInput;
  const std::string shownName = standardInput ? "standard input" : choice.name;
  const AudioFileSource::Progress length = source->progress();
  const double declaredSeconds = length.frames >= 0 ? static_cast<double>(length.frames) / length.rate : -1;
  Heard heard;
  heard.call.file = choice.name;
  heard.call.gapSeconds = settings_->gapSeconds;
  if (start) {
    heard.call.recordingStart = *start;
  } else if (standardInput) {
    heard.call.recordingStart =
        std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  } else {
    heard.call.recordingStart =
        modified(choice.name) - std::chrono::microseconds(std::llround(std::max(declaredSeconds, 0.0) * 1e6));
  }

  const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(choice.settings);
  std::array<float, kBlockSamples> block{};
  std::vector<DtmfEvent> changes;
  std::int64_t samples = 0;
  // Writes the call collected so far and starts the next.
  const auto endCall = [&] {
    write(heard.call);
    heard.call.keys.clear();
  };
  // Hears `count` samples of `block` and acts on the receiver's decisions.
  const auto hear = [&](std::size_t count) {
    changes.clear();
    detector->process(std::span<const float>(block.data(), count), changes);
    for (const DtmfEvent& change : changes) {
      const double at = static_cast<double>(change.sample) / kRate;
      heard.status.apply(change);
      if (change.kind == DtmfEvent::Kind::ToneOn) {
        if (heard.over(at)) endCall();
        heard.sounding = HeardKey{KeyTable::lookUp(heard.status.value()).shownChar, at, 0};
      } else if (change.kind == DtmfEvent::Kind::ToneOff && heard.sounding) {
        heard.sounding->duration = at - heard.sounding->start;
        heard.call.keys.push_back(*heard.sounding);
        heard.sounding.reset();
        heard.lastEnd = at;
      }
    }
    samples += static_cast<std::int64_t>(count);
    if (heard.over(static_cast<double>(samples) / kRate)) endCall();
  };

  progress_.begin(shownName);
  for (;;) {
    const AudioRead got = source->read(block);
    hear(got.count);
    const AudioFileSource::Progress done = source->progress();
    const double fraction =
        length.frames > 0 ? static_cast<double>(done.framesRead) / static_cast<double>(length.frames) : 0;
    progress_.update(
        {static_cast<std::int64_t>(fraction * static_cast<double>(std::max<std::int64_t>(length.bytes, 0))),
         length.bytes, static_cast<double>(done.framesRead) / length.rate, declaredSeconds});
    if (got.lost || source->finished()) break;
  }
  const double heardSeconds = static_cast<double>(source->progress().framesRead) / length.rate;
  block.fill(0.0f);
  for (int i = 0; i < kSilenceBlocksAfterEnd; ++i) hear(block.size());
  if (!heard.call.keys.empty()) endCall();
  if (start) *start += std::chrono::microseconds(std::llround(heardSeconds * 1e6));

  if (source->failed()) {
    say("tonalog: " + shownName + ": read error after " + secondsText(heardSeconds) +
        " s of audio; the calls heard before it are kept");
    return false;
  }
  if (source->truncated()) {
    say("tonalog: " + shownName + " is truncated: its sound ends after " + secondsText(heardSeconds) +
        " s, before the length its header gives; the calls heard are kept");
    return false;
  }
  return true;
}

void BatchDecode::writeHeader() {
  if (headerWritten_) return;
  headerWritten_ = true;
  const std::string header = BatchFormatText::header(settings_->format);
  if (header.empty()) return;
  if (!settings_->log) {
    output_.writeAll(header);
    return;
  }
  // A log that already holds records has its header.
  std::error_code unknown;
  const auto size = std::filesystem::file_size(settings_->log->name, unknown);
  if (!unknown && size > 0) return;
  files_.openForAppend(settings_->log->name, CallLog::kFileNumber, settings_->log->lookup);
  files_.writeText(CallLog::kFileNumber, header);
  files_.close({CallLog::kFileNumber});
}

void BatchDecode::write(const DecodedCall& call) {
  writeHeader();
  if (!settings_->log) {
    output_.writeAll(BatchFormatText::call(call, settings_->format));
    return;
  }
  if (settings_->format == BatchFormat::Dat) {
    // The record goes into the log the way a live run writes it.
    DigitSlots slots{};
    const std::string keys = BatchFormatText::storedKeys(call);
    for (std::size_t i = 0; i < keys.size(); ++i) slots[i + 1] = std::string(1, keys[i]);
    StoppedClock clock(BatchFormatText::tagMoment(call));
    CallLog::writeRecord(slots, static_cast<float>(keys.size()), files_, clock, *settings_->log);
    return;
  }
  files_.openForAppend(settings_->log->name, CallLog::kFileNumber, settings_->log->lookup);
  files_.writeText(CallLog::kFileNumber, BatchFormatText::call(call, settings_->format));
  files_.close({CallLog::kFileNumber});
}

void BatchDecode::say(const std::string& message) {
  progress_.clear();
  messages_ << message << std::endl;
}

}  // namespace tonalog
