#include "base/FdWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/BreakRequest.h"

namespace tonalog {

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, for poll(); 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Whether a failed write's errno means that the reader is behind, not gone.
bool readerBehind(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

FdWriter::FdWriter(int fd, SlowReader slowReader) : fd_(fd), slowReader_(slowReader) {
  if (slowReader_ != SlowReader::DropLines) return;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return;  // writes will say it is broken
  if (S_ISSOCK(info.st_mode)) {
    route_ = Route::Socket;
  } else if (S_ISFIFO(info.st_mode) || ::isatty(fd_) == 1) {
    // The same pipe or terminal under a new open file description of its own,
    // whose O_NONBLOCK no other process sees.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    twin_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    route_ = twin_ >= 0 ? Route::Twin : Route::Polled;
  }
}

FdWriter::~FdWriter() {
  if (twin_ >= 0) ::close(twin_);
}

bool FdWriter::writeAll(std::string_view bytes) {
  if (broken_) return false;
  if (slowReader_ == SlowReader::Wait) return writeWaiting(bytes);
  sendBacklog();
  if (broken_) return false;
  if (backlogBytes_ + bytes.size() > kBacklog) {
    ++dropped_;
    return false;
  }
  backlog_.emplace_back(bytes);
  backlogBytes_ += bytes.size();
  sendBacklog();
  return !broken_;
}

bool FdWriter::writeWaiting(std::string_view bytes) {
  std::optional<Clock::time_point> graceEnds;
  while (!broken_ && !bytes.empty()) {
    std::size_t chunk = bytes.size();
    if (BreakRequest::pending()) {
      if (!graceEnds) graceEnds = Clock::now() + kBreakGrace;
      if (!writable(std::chrono::milliseconds(millisecondsUntil(*graceEnds)))) return false;
      chunk = std::min<std::size_t>(chunk, PIPE_BUF);  // what a pipe that polls writable takes at once
    }
    const ssize_t n = ::write(fd_, bytes.data(), chunk);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;  // a break among the signals is seen above
    } else if (n < 0 && readerBehind(errno)) {
      writable(std::chrono::milliseconds(100));
    } else {
      broken_ = true;
    }
  }
  return !broken_ && bytes.empty();
}

bool FdWriter::drain(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  for (;;) {
    sendBacklog();
    if (broken_ || backlog_.empty()) return backlog_.empty();
    if (!writable(std::chrono::milliseconds(millisecondsUntil(deadline)))) return false;
  }
}

void FdWriter::sendBacklog() {
  while (!broken_ && !backlog_.empty()) {
    const std::string& front = backlog_.front();
    const long n = writeNow(front.data() + sentOfFront_, front.size() - sentOfFront_);
    if (n < 0) broken_ = true;
    if (n <= 0) return;
    sentOfFront_ += static_cast<std::size_t>(n);
    if (sentOfFront_ < front.size()) continue;
    backlogBytes_ -= front.size();
    backlog_.pop_front();
    sentOfFront_ = 0;
  }
}

long FdWriter::writeNow(const char* data, std::size_t size) {
  for (;;) {
    ssize_t n = 0;
    switch (route_) {
      case Route::Twin: n = ::write(twin_, data, size); break;
      case Route::Socket: n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL); break;
      case Route::Polled:
        // A pipe that polls writable takes PIPE_BUF bytes without blocking.
        if (!writable(std::chrono::milliseconds(0))) return 0;
        n = ::write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
        break;
      case Route::Blocking: n = ::write(fd_, data, size); break;
    }
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return readerBehind(errno) ? 0 : -1;
  }
}

// Room for bytes, or an error or hang-up that the next write will report.
bool FdWriter::writable(std::chrono::milliseconds patience) const {
  pollfd ready{twin_ >= 0 ? twin_ : fd_, POLLOUT, 0};
  return ::poll(&ready, 1, static_cast<int>(patience.count())) > 0;
}

}  // namespace tonalog
