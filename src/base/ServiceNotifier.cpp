#include "base/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace tonalog {

ServiceNotifier::ServiceNotifier() {
  std::uint64_t microseconds = 0;
  // Keeps the variables: they name this process, and nothing it starts inherits them.
  if (sd_watchdog_enabled(0, &microseconds) > 0) interval_ = std::chrono::microseconds(microseconds) / 2;
}

void ServiceNotifier::ready(const std::string& status) {
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ServiceNotifier::keepAlive(std::chrono::nanoseconds now) {
  if (interval_.count() == 0 || now - lastSent_ < interval_) return;
  lastSent_ = now;
  sd_notify(0, "WATCHDOG=1");
}

void ServiceNotifier::stopping(const std::string& status) {
  sd_notify(0, ("STOPPING=1\nSTATUS=" + status).c_str());
}

}  // namespace tonalog
