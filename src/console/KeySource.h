// Where key bytes come from: the terminal in raw mode, or a redirected
// standard input read as bytes. Reads never wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tonalog {

struct KeyRead {
  std::size_t count = 0;  // bytes placed in the buffer
  bool ended = false;     // no further byte will ever come
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Takes whatever bytes are waiting, up to the buffer's size, without waiting.
  virtual KeyRead readAvailable(std::span<std::uint8_t> buffer) = 0;
  // A descriptor for poll() that becomes readable when bytes come; -1 when
  // there is none (or no byte can come any more).
  virtual int pollDescriptor() const { return -1; }
};

// A keyboard that never has a key: the console of a run that nobody sits at,
// whose standard input is not read (it may be the audio, or closed).
class NoKeySource final : public KeySource {
 public:
  KeyRead readAvailable(std::span<std::uint8_t>) override { return KeyRead{0, false}; }
};

// A file descriptor read with one non-blocking read() per call. For a
// terminal (set up with VMIN 0, VTIME 0) a read of 0 bytes means no key; for
// a file or pipe it means the end of input.
class FdKeySource final : public KeySource {
 public:
  FdKeySource(int fd, bool isTerminal) : fd_(fd), isTerminal_(isTerminal) {}
  KeyRead readAvailable(std::span<std::uint8_t> buffer) override;
  // The next `count` bytes were typed while the terminal was in line mode,
  // which turned Enter into a line feed: each line feed among them is read
  // as Enter (13). Later bytes are read as they come.
  void readLineFeedsAsEnter(std::size_t count) { lineModeBytes_ = count; }
  int pollDescriptor() const override { return ended_ ? -1 : fd_; }

 private:
  void restoreEnter(std::span<std::uint8_t> bytes);

  int fd_;
  bool isTerminal_;
  bool ended_ = false;
  std::size_t lineModeBytes_ = 0;
};

}  // namespace tonalog
