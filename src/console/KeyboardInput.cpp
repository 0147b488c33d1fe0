#include "console/KeyboardInput.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <string_view>
#include <cerrno>
#include <unistd.h>

#include "base/BreakRequest.h"
#include "console/KeyDecoder.h"
#include "base/RunTimeError.h"

namespace tonalog {

KeyRead FdKeySource::readAvailable(std::span<std::uint8_t> buffer) {
  if (ended_ || buffer.empty()) return KeyRead{0, ended_};
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n > 0) {
    restoreEnter(buffer.first(static_cast<std::size_t>(n)));
    return KeyRead{static_cast<std::size_t>(n), false};
  }
  if (n == 0) {
    // A terminal in VMIN 0 / VTIME 0 answers 0 when no key is waiting; a file
    // or pipe answers 0 at its end.
    ended_ = !isTerminal_;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    ended_ = true;  // the input is gone (hangup, closed descriptor)
  }
  return KeyRead{0, ended_};
}

void FdKeySource::restoreEnter(std::span<std::uint8_t> bytes) {
  const std::size_t typedAhead = std::min(bytes.size(), lineModeBytes_);
  std::replace(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(typedAhead), std::uint8_t{'\n'},
               std::uint8_t{'\r'});
  lineModeBytes_ -= typedAhead;
}

KeyboardInput::KeyboardInput(KeySource& source, ScreenWriter& screen, InputMode mode, MonotonicNow now)
    : source_(source), screen_(screen), mode_(mode), now_(std::move(now)) {}

std::chrono::nanoseconds KeyboardInput::steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::string KeyboardInput::pollKey() {
  const std::optional<Key> key = pollKeyEvent();
  return key ? key->text() : std::string();
}

std::optional<Key> KeyboardInput::pollKeyEvent() {
  if (BreakRequest::pending()) throw BreakRequested();
  screen_.display().present(screen_.model());
  readAndDecode();
  if (BreakRequest::pending()) throw BreakRequested();  // the break key was among the bytes
  if (queue_.empty() || !screen_.display().showsScreen()) return std::nullopt;
  const Key key = queue_.front();
  queue_.pop_front();
  return key;
}

std::string KeyboardInput::waitAnyKey() { return waitForKey().text(); }

// Polls until a key comes. When the input has ended no key ever can: like a
// terminal that hung up, that ends the run as a break from outside.
Key KeyboardInput::waitForKey() {
  for (;;) {
    if (const std::optional<Key> key = pollKeyEvent()) return *key;
    requireMoreKeys();
  }
}

void KeyboardInput::requireMoreKeys() {
  if (!exhausted()) return;
  BreakRequest::raise(SIGHUP);
  throw BreakRequested();
}

// Drops the waiting keys and bytes, and what has been typed but not read yet,
// up to the drain limit: an input that never runs dry cannot hold it.
void KeyboardInput::emptyQueue() {
  queue_.clear();
  pendingBegin_ = pendingEnd_ = 0;
  pendingSince_.reset();
  std::array<std::uint8_t, kReadSize> scratch{};
  for (std::size_t dropped = 0; dropped < kDrainLimit;) {
    const std::size_t got = source_.readAvailable(scratch).count;
    if (got == 0) break;
    dropped += got;
  }
}

bool KeyboardInput::exhausted() const { return ended_ && queue_.empty() && pendingSize() == 0; }

// One read, when the queue and the undecoded bytes leave room for it, then as
// many keys as the bytes make. The few undecoded bytes move to the front
// first, so each byte is copied a bounded number of times.
void KeyboardInput::readAndDecode() {
  if (queue_.size() < kQueueCapacity && !ended_ && pendingSize() < kReadSize) {
    std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pendingBegin_),
              pending_.begin() + static_cast<std::ptrdiff_t>(pendingEnd_), pending_.begin());
    pendingEnd_ = pendingSize();
    pendingBegin_ = 0;
    const KeyRead got = source_.readAvailable(std::span(pending_.data() + pendingEnd_, kReadSize));
    pendingEnd_ += got.count;
    ended_ = got.ended;
  }
  if (pendingSize() > 0) decodePending();
}

// Decodes the waiting bytes; an incomplete sequence stays until more bytes
// come, its 25 ms are up, or the input ends.
void KeyboardInput::decodePending() {
  std::size_t& used = pendingBegin_;
  while (used < pendingEnd_ && queue_.size() < kQueueCapacity) {
    std::span<const std::uint8_t> rest(pending_.data() + used, pendingEnd_ - used);
    DecodedKey decoded = decodeKey(rest);
    if (decoded.status == DecodeStatus::NeedMoreBytes) {
      if (!pendingSince_) pendingSince_ = now_();
      if (!ended_ && now_() - *pendingSince_ < kLoneEscDelay) break;
      decoded = decodeLoneEsc(rest);
    }
    pendingSince_.reset();
    used += decoded.consumed;
    if (decoded.status == DecodeStatus::WholeKey) enqueue(decoded.key);
    if (decoded.status == DecodeStatus::Unmappable) screen_.bell();  // no such character on the PC
    if (decoded.status == DecodeStatus::BreakKey) BreakRequest::raise(0);
  }
}

bool KeyboardInput::endsRunAtSizeMessage(Key key) {
  return key == Key::ordinary(3) || key == Key::ordinary(27) || key == Key::ordinary('q') ||
         key == Key::ordinary('Q');
}

// Queues a key; from a redirected file a line feed ends a line like Enter,
// and the line feed of a CR LF pair counts once. At the size message a key
// is queued for no screen: it ends the run or is dropped.
void KeyboardInput::enqueue(Key key) {
  if (!screen_.display().showsScreen()) {
    if (endsRunAtSizeMessage(key)) BreakRequest::raise(0);
    return;
  }
  const bool isCarriageReturn = key == Key::ordinary(13);
  if (mode_ == InputMode::RedirectedLines && key == Key::ordinary(10)) {
    if (!lastWasCarriageReturn_) queue_.push_back(Key::ordinary(13));
  } else {
    queue_.push_back(key);
  }
  lastWasCarriageReturn_ = isCarriageReturn;
}

}  // namespace tonalog
