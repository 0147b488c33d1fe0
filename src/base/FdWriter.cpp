#include "base/FdWriter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tonalog {

bool FdWriter::writeAll(std::string_view bytes) {
  while (!broken_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waitFor{fd_, POLLOUT, 0};
      ::poll(&waitFor, 1, 100);
    } else {
      broken_ = true;
    }
  }
  return !broken_;
}

}  // namespace tonalog
