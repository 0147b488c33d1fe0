#include "decoder/AudioReceiver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "base/RunTimeError.h"
#include "base/ThreadSignals.h"

namespace tonalog {

namespace {

constexpr std::chrono::nanoseconds kBlockTime = std::chrono::milliseconds(10);
// A stream that is behind gains one block in this many: it is read 1% faster
// than real time until it has caught up.
constexpr std::int64_t kCatchUpEvery = 100;
// While the detector hears a line too quiet for any tone, a paced listener
// takes this many blocks at each wake (50 ms) instead of one: an idle line
// then costs a fifth of the wake-ups. A tone that starts meanwhile is heard
// at the next wake, and from then on block by block; its start is published
// at most 50 ms less the tone's guard time later than it would be.
constexpr std::int64_t kQuietBlocks = 5;
// Reads that took longer than this waited for a sender running behind the
// schedule (a pipe whose sender started later, or whose clock runs slow).
constexpr std::chrono::nanoseconds kHeldUp = std::chrono::milliseconds(2);

}  // namespace

namespace {

std::vector<std::unique_ptr<DtmfDetector>> one(std::unique_ptr<DtmfDetector> detector) {
  std::vector<std::unique_ptr<DtmfDetector>> detectors;
  detectors.push_back(std::move(detector));
  return detectors;
}

}  // namespace

AudioReceiver::AudioReceiver(std::unique_ptr<AudioSource> source, std::unique_ptr<DtmfDetector> detector,
                             std::unique_ptr<AudioClock> clock)
    : AudioReceiver(std::move(source), one(std::move(detector)), std::move(clock)) {}

AudioReceiver::AudioReceiver(std::unique_ptr<AudioSource> source,
                             std::vector<std::unique_ptr<DtmfDetector>> detectors,
                             std::unique_ptr<AudioClock> clock)
    : source_(std::move(source)), clock_(std::move(clock)), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  std::vector<AudioPump::Line> pumped;
  for (std::unique_ptr<DtmfDetector>& detector : detectors) {
    lines_.push_back(std::make_unique<Line>(*this, std::move(detector)));
    pumped.push_back(lines_.back()->pumped());
  }
  pump_ = std::make_unique<AudioPump>(*source_, pumped);
}

AudioReceiver::~AudioReceiver() {
  stopping_.store(true, std::memory_order_relaxed);
  clock_->interrupt();
  source_->interrupt();
  if (listener_.joinable()) listener_.join();
  if (wake_ >= 0) close(wake_);
}

void AudioReceiver::acquire(std::uint16_t) {
  if (listener_.joinable()) return;
  const std::chrono::nanoseconds start = clock_->now();  // the recording's start is this moment
  try {
    const SignalsBlockedForNewThreads quiet;  // every signal goes to the main thread
    listener_ = std::thread([this, start] { listen(start); });
  } catch (const std::system_error&) {
    throw RunTimeError("Device unavailable", source_->place());
  }
}

std::uint8_t AudioReceiver::Line::readPortByte(std::uint16_t) {
  DtmfEvent event;
  if (queue_.tryPop(event)) {
    if (event.kind == DtmfEvent::Kind::LineLost) lost_ = true;
    register_.apply(event);
  }
  // The listening thread reads the source no more once it has queued the loss.
  if (lost_) throw receiver_.source_->lossError();
  return register_.value();
}

void AudioReceiver::listen(std::chrono::nanoseconds start) {
  source_->start();
  const bool paced = source_->needsPacing();
  for (std::int64_t block = 0; !stopping_.load(std::memory_order_relaxed);) {
    const std::int64_t count = paced && quiet() ? kQuietBlocks : 1;
    if (paced && (block + count) / kCatchUpEvery != block / kCatchUpEvery && source_->behind())
      start -= kBlockTime;
    block += count;
    if (paced && !clock_->sleepUntil(start + block * kBlockTime)) return;
    const std::chrono::nanoseconds woke = paced ? clock_->now() : std::chrono::nanoseconds(0);
    for (std::int64_t i = 0; i < count; ++i) {
      if (pump_->step()) continue;
      signalNews();
      return drain();
    }
    signalNews();
    if (!paced) continue;
    // The schedule follows a sender that held the reads up, so that the next
    // wake finds its blocks there rather than waiting for each as it comes.
    const std::chrono::nanoseconds done = clock_->now();
    if (done - woke > kHeldUp) start = done - block * kBlockTime;
  }
}

bool AudioReceiver::quiet() const {
  for (const std::unique_ptr<Line>& line : lines_)
    if (!line->quiet()) return false;
  return true;
}

void AudioReceiver::signalNews() {
  std::uint64_t queued = 0;
  for (const std::unique_ptr<Line>& line : lines_) queued += line->pushedCount();
  if (queued == pushed_ || wake_ < 0) return;
  pushed_ = queued;
  const std::uint64_t one = 1;
  // Only a full counter (EAGAIN) can refuse the write, and a full counter is
  // still readable, so the wait it is meant to end ends all the same.
  const ssize_t written = write(wake_, &one, sizeof one);
  static_cast<void>(written);
}

void AudioReceiver::takeWake() {
  if (wake_ < 0) return;
  // An empty counter (EAGAIN) means the news was taken already: nothing is lost either way.
  std::uint64_t count = 0;
  const ssize_t taken = read(wake_, &count, sizeof count);
  static_cast<void>(taken);
}

void AudioReceiver::drain() {
  for (;;) {
    const bool flushed = pump_->flush();
    signalNews();
    if (flushed || stopping_.load(std::memory_order_relaxed)) return;
    if (!clock_->sleepUntil(clock_->now() + kBlockTime)) return;
  }
}

}  // namespace tonalog
