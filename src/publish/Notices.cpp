/*
 * Adds the program's tag to each message, then writes it to the live stream or keeps it for
 * takeHeld, under one mutex.
 */
#include "publish/Notices.h"

#include <utility>

namespace tonalog {

void Notices::say(const std::string& message) {
  const std::string line = "tonalog: " + message + "\n";
  const std::lock_guard lock(mutex_);
  if (live_ == nullptr) {
    held_.push_back(line);
    return;
  }
  *live_ << line << std::flush;
}

std::vector<std::string> Notices::takeHeld() {
  const std::lock_guard lock(mutex_);
  return std::exchange(held_, {});
}

}  // namespace tonalog
