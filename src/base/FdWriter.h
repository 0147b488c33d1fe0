// Sends bytes to a file descriptor, all of them: a short write is continued,
// an interrupted or would-block write retried. A descriptor that fails for
// good (the terminal hung up, the reader of a pipe left, the disk is full) is
// marked broken and further output is dropped, so that losing the screen
// never stops the program from logging calls.
#pragma once

#include <string_view>

namespace tonalog {

class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  // Writes every byte; false when the descriptor is (or has just become) broken.
  bool writeAll(std::string_view bytes);
  bool broken() const { return broken_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool broken_ = false;
};

}  // namespace tonalog
