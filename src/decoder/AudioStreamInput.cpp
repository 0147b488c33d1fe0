/*
 * Serves libsndfile's virtual I/O from a pipe by holding the bytes read in a buffer that begins at
 * stream offset heldFrom_. Seeks and reads move position_ within that buffer, and fillTo reads
 * more from the descriptor whenever they reach past its end. Until keepLittle sets keepBehind_,
 * everything is held so a header can be read again; after that, each read calls trim to drop older
 * bytes. Writes are refused by returning 0.
 */
#include "decoder/AudioStreamInput.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/BreakRequest.h"

namespace tonalog {

namespace {

constexpr int kLookMs = 100;
// While the header is read: how long the pipe may pause, once it has sent
// something, before a read past what came counts as reaching the end.
constexpr int kOpeningPauses = 3;
constexpr std::size_t kChunk = 16 * 1024;

AudioStreamInput& self(void* user) { return *static_cast<AudioStreamInput*>(user); }

}  // namespace

SF_VIRTUAL_IO& AudioStreamInput::callbacks() {
  // One static table serves every instance; the user data pointer routes each callback to its own
  // object.
  static SF_VIRTUAL_IO io{
      [](void* user) { return self(user).length(); },
      [](sf_count_t offset, int whence, void* user) { return self(user).seek(offset, whence); },
      [](void* into, sf_count_t count, void* user) { return self(user).read(into, count); },
      [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
      [](void* user) { return self(user).tell(); },
  };
  return io;
}

std::int64_t AudioStreamInput::waiting() const {
  int bytes = 0;
  return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : 0;
}

sf_count_t AudioStreamInput::length() const {
  if (ended_) return heldFrom_ + static_cast<sf_count_t>(held_.size());
  return std::numeric_limits<sf_count_t>::max();
}

sf_count_t AudioStreamInput::seek(sf_count_t offset, int whence) {
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = position_ + offset;
  if (whence == SEEK_END) {
    // For SEEK_END the pipe is read until fillTo gives up, and the offset is then counted from the
    // length held.
    if (!fillTo(std::numeric_limits<sf_count_t>::max())) target = length() + offset;
  }
  if (target < heldFrom_) return -1;  // already let go of
  fillTo(target);
  // A target past what could be read lands at the end of what is held, so seeking past an ended
  // pipe stops at its end.
  position_ = std::min(target, heldFrom_ + static_cast<sf_count_t>(held_.size()));
  return position_;
}

sf_count_t AudioStreamInput::read(void* into, sf_count_t count) {
  fillTo(position_ + count);
  const sf_count_t available = heldFrom_ + static_cast<sf_count_t>(held_.size()) - position_;
  // At the end of the pipe n is 0, which libsndfile takes as the end of input.
  const sf_count_t n = std::clamp<sf_count_t>(available, 0, count);
  if (n > 0) std::memcpy(into, held_.data() + (position_ - heldFrom_), static_cast<std::size_t>(n));
  position_ += n;
  trim();
  return n;
}

bool AudioStreamInput::fillTo(sf_count_t end) {
  int pauses = 0;
  while (heldFrom_ + static_cast<sf_count_t>(held_.size()) < end) {
    if (ended_ || interrupted_.load(std::memory_order_relaxed)) return false;
    if (breakEndsWait_ && BreakRequest::pending()) return false;
    // While the header is read, once some bytes have come, three 100 ms polls with nothing make
    // 300 ms of pause and end this call short; the count starts afresh with each call.
    if (keepBehind_ < 0 && !held_.empty() && pauses == kOpeningPauses) return false;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kLookMs);
    // An interrupted poll just loops, but any other poll failure ends the stream.
    if (polled < 0 && errno != EINTR) ended_ = true;
    if (polled == 0) ++pauses;
    if (polled <= 0) continue;
    const std::size_t at = held_.size();
    held_.resize(at + kChunk);
    const ssize_t got = ::read(fd_, held_.data() + at, kChunk);
    held_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    // A read of 0 bytes is the pipe's end; EINTR and EAGAIN only retry.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
  }
  return true;
}

void AudioStreamInput::trim() {
  // Bytes are dropped only once more than twice keepBehind_ lies behind, and then down to
  // keepBehind_: with 64 KiB kept, 64 KiB is erased each time 128 KiB has built up, so the front
  // of the vector is rarely erased.
  if (keepBehind_ < 0 || position_ - heldFrom_ <= 2 * keepBehind_) return;
  const sf_count_t drop = position_ - heldFrom_ - keepBehind_;
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
  heldFrom_ += drop;
}

}  // namespace tonalog
