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

 private:
  void restoreEnter(std::span<std::uint8_t> bytes);

  int fd_;
  bool isTerminal_;
  bool ended_ = false;
  std::size_t lineModeBytes_ = 0;
};

}  // namespace tonalog
