// Sound arriving on a pipe (standard input), read through libsndfile's
// virtual I/O so that any header it knows (WAV, FLAC, Ogg, ...) is recognised
// as in a file, although a pipe cannot seek.
//
// libsndfile reads a header by seeking back and forth in the first bytes,
// and some decoders (FLAC) do so anywhere in what they have just read. The
// input therefore keeps what it has read in memory and seeks within that;
// once the header is read, all but the last 64 KiB behind the read position
// is let go, so a stream of days holds a small, fixed amount. Until the pipe
// ends its length is unknown, and given as the largest there is.
//
// A read waits for the pipe, but looks every 100 ms whether listening is
// stopping (and, where asked, whether a break was asked for), so a silent
// pipe never holds up the end of the program. While the
// header is read, a pause of 300 ms after the first bytes ends a read short:
// a WAV file sent whole down a pipe states its length, and libsndfile then
// looks for chunks behind its sound, which would otherwise wait for the end
// of a pipe that the sender keeps open.
#pragma once

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tonalog {

// Whether a break request (BreakRequest) ends a wait for the pipe as its end
// would: yes where the program's one loop reads the pipe itself (batch
// decoding), so a signal ends a run whose sender went quiet; no where a
// thread of the receiver reads it, which the receiver stops itself once the
// loop has acted on the break.
enum class BreakEndsWait : std::uint8_t { No, Yes };

class AudioStreamInput {
 public:
  // Reads descriptor `fd` (not owned; left open).
  explicit AudioStreamInput(int fd, BreakEndsWait breakEndsWait = BreakEndsWait::No)
      : fd_(fd), breakEndsWait_(breakEndsWait == BreakEndsWait::Yes) {}

  // The callbacks for sf_open_virtual, with this object as their user data.
  static SF_VIRTUAL_IO& callbacks();

  // Lets go of all but the last bytes behind the read position; called once the header is read.
  void keepLittle() { keepBehind_ = kKeptBehind; }
  // Ends every waiting and later read as if the pipe had ended.
  void interrupt() { interrupted_.store(true, std::memory_order_relaxed); }
  // Whether the pipe ended (or the read failed) rather than the reading being interrupted.
  bool ended() const { return ended_; }
  // Bytes waiting in the pipe and not yet read.
  std::int64_t waiting() const;

  static constexpr std::int64_t kKeptBehind = 64 * 1024;

 private:
  sf_count_t length() const;
  sf_count_t seek(sf_count_t offset, int whence);
  sf_count_t read(void* into, sf_count_t count);
  sf_count_t tell() const { return position_; }
  // Reads from the pipe until `end` (a stream offset) is held or the pipe ends; false when it is not held.
  bool fillTo(sf_count_t end);
  // Lets go of held bytes more than keepBehind_ before the read position.
  void trim();

  int fd_;
  std::vector<unsigned char> held_;  // the stream's bytes from offset heldFrom_
  sf_count_t heldFrom_ = 0;
  sf_count_t position_ = 0;
  sf_count_t keepBehind_ = -1;  // -1: keep everything (while the header is read)
  bool ended_ = false;
  bool breakEndsWait_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace tonalog
