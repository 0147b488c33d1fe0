// Sends bytes to a file descriptor. A descriptor that fails for good (the
// terminal hung up, the reader of a pipe left, the disk is full) is marked
// broken and further output is dropped, so that losing the screen never
// stops the program from logging calls.
//
// A reader that does not keep up (a pipe nobody reads, a terminal stopped
// with Ctrl+S, a journal that lags) is met in one of two ways:
//  - Wait: every byte is sent, a short write continued, however long the
//    reader takes; for the screen, and for batch output, whose reader sets
//    the pace. Once a break has been asked for, a write waits at most
//    kBreakGrace for the reader and then leaves the rest unsent, so that a
//    stalled reader can never keep a run from ending.
//  - DropLines: never waits. What the descriptor cannot take at once is
//    kept, up to kBacklog bytes, and sent as it can take it; a piece of
//    output (a call's line) that does not fit is dropped whole and counted.
//    For an echo of calls beside the log, which must never hold up the
//    decoder loop. The descriptor is written without blocking and without
//    changing its own flags, which other processes share: a pipe or a
//    terminal is opened again for this writer alone (O_NONBLOCK), a socket
//    is sent to with MSG_DONTWAIT, and a file, which has no reader to wait
//    for, is written as it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tonalog {

// How a writer meets a reader that does not keep up (see above).
enum class SlowReader : std::uint8_t { Wait, DropLines };

class FdWriter {
 public:
  // How long a write waits for a reader once a break has been asked for.
  static constexpr std::chrono::milliseconds kBreakGrace{500};
  // What a DropLines writer keeps for a reader that is behind.
  static constexpr std::size_t kBacklog = 64 * 1024;

  explicit FdWriter(int fd, SlowReader slowReader = SlowReader::Wait);
  ~FdWriter();
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  // Writes the bytes, as one piece: with Wait, every byte (false when the
  // descriptor is, or has just become, broken, or a break cut the wait
  // short); with DropLines, sent or kept to be sent (false when they were
  // dropped, or the descriptor is broken).
  bool writeAll(std::string_view bytes);
  // Sends what a DropLines writer kept, waiting for the reader at most
  // `patience`; whether nothing is left.
  bool drain(std::chrono::milliseconds patience);

  bool broken() const { return broken_; }
  int fd() const { return fd_; }
  // Pieces dropped whole by a DropLines writer since it began.
  std::uint64_t dropped() const { return dropped_; }
  // Pieces a DropLines writer still keeps, the one being sent among them.
  std::size_t kept() const { return backlog_.size(); }

 private:
  // How the bytes get to the descriptor without waiting.
  enum class Route : std::uint8_t { Blocking, Twin, Socket, Polled };

  // Wait: sends every byte, giving up only as said above.
  bool writeWaiting(std::string_view bytes);
  // DropLines: sends what the descriptor takes now from the front of the backlog.
  void sendBacklog();
  // One write of at most `size` bytes that does not block; bytes written, 0 when
  // the reader is behind, -1 when the descriptor is broken.
  long writeNow(const char* data, std::size_t size);
  // Waits until the descriptor can take bytes, at most `patience`; whether it can.
  bool writable(std::chrono::milliseconds patience) const;

  int fd_;
  SlowReader slowReader_;
  Route route_ = Route::Blocking;
  int twin_ = -1;  // the descriptor opened again without blocking, owned
  bool broken_ = false;
  std::deque<std::string> backlog_;  // whole pieces, the front one partly sent
  std::size_t sentOfFront_ = 0;
  std::size_t backlogBytes_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace tonalog
