// The failure that ends a run: one message from the program's fixed set
// ("Path not found", "Disk full", ...) and the place where it arose, a
// suffix with its own preposition ("in DTMF.DAT", "at port 379"). The run
// reports it as one line, "Disk full in DTMF.DAT", and ends; nothing else
// handles it.
#pragma once

#include <stdexcept>
#include <string>

namespace tonalog {

class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(const std::string& message, std::string place)
      : std::runtime_error(message), place_(std::move(place)) {}
  // Where the failure arose, e.g. "in DTMF.DAT" or "at port 379".
  const std::string& place() const { return place_; }

 private:
  std::string place_;
};

// Thrown at a check point when the user's break request is pending.
class BreakRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "*Break*"; }
};

}  // namespace tonalog
