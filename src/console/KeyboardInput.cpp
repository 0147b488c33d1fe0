#include "console/KeyboardInput.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <string_view>
#include <cerrno>
#include <unistd.h>

#include "console/BreakRequest.h"
#include "console/KeyDecoder.h"
#include "console/RunTimeError.h"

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
  if (queue_.empty()) return std::nullopt;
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

void KeyboardInput::emptyQueue() {
  queue_.clear();
  pending_.clear();
  pendingSince_.reset();
  // Take in and drop whatever has been typed but not read yet.
  std::array<std::uint8_t, 256> scratch{};
  while (source_.readAvailable(scratch).count > 0) {
  }
}

bool KeyboardInput::exhausted() const { return ended_ && queue_.empty() && pending_.empty(); }

// One read of whatever waits, then as many keys as the bytes make.
void KeyboardInput::readAndDecode() {
  if (queue_.size() < kQueueCapacity && !ended_) {
    std::array<std::uint8_t, 256> buffer{};
    const KeyRead got = source_.readAvailable(buffer);
    pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count));
    ended_ = got.ended;
  }
  if (!pending_.empty()) decodePending();
}

// Decodes the waiting bytes; an incomplete sequence stays until more bytes
// come, its 25 ms are up, or the input ends.
void KeyboardInput::decodePending() {
  std::size_t used = 0;
  while (used < pending_.size() && queue_.size() < kQueueCapacity) {
    std::span<const std::uint8_t> rest(pending_.data() + used, pending_.size() - used);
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
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Queues a key; from a redirected file a line feed ends a line like Enter,
// and the line feed of a CR LF pair counts once.
void KeyboardInput::enqueue(Key key) {
  const bool isCarriageReturn = key == Key::ordinary(13);
  if (mode_ == InputMode::RedirectedLines && key == Key::ordinary(10)) {
    if (!lastWasCarriageReturn_) queue_.push_back(Key::ordinary(13));
  } else {
    queue_.push_back(key);
  }
  lastWasCarriageReturn_ = isCarriageReturn;
}

}  // namespace tonalog
