// Tells a service manager how an unattended run is doing, through the socket
// that systemd names in NOTIFY_SOCKET (a unit of Type=notify): ready, with a
// status line, once the receiver and the log have been checked and decoding
// starts; alive, at half the unit's WatchdogSec, for as long as the decoder
// loop turns, so a loop that hangs is restarted; stopping, at the end. Where
// no service manager listens (no NOTIFY_SOCKET, no WATCHDOG_USEC) every call
// does nothing.
#pragma once

#include <chrono>
#include <string>

namespace tonalog {

class ServiceNotifier {
 public:
  // Reads whether the service manager watches this process, and how often.
  ServiceNotifier();

  // Decoding has started; `status` says what the run does.
  void ready(const std::string& status);
  // Called before every polling pass: sends the watchdog's keep-alive once
  // half its interval has passed since the last one. `now` is the monotonic clock.
  void keepAlive(std::chrono::nanoseconds now);
  // The run is ending; `status` says why.
  void stopping(const std::string& status);

  // Half the watchdog's interval: how often keepAlive sends; zero without a watchdog.
  std::chrono::nanoseconds keepAliveInterval() const { return interval_; }

 private:
  std::chrono::nanoseconds interval_{0};
  std::chrono::nanoseconds lastSent_{0};
};

}  // namespace tonalog
