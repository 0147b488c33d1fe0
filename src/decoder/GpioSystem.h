// What the GPIO receiver asks of the system's GPIO chips, behind an
// interface so that tests can answer as any machine would. Calls that can
// fail return 0, or the negated errno.
//
// The real side keeps every library call in one file
// (GpioChipLibgpiod.cpp), so that another version of the library's API
// needs one other file and nothing else.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonalog {

struct GpioChipInfo {
  std::string name;    // "gpiochip0"
  std::string label;   // "pinctrl-bcm2711"
  unsigned lineCount;  // offsets 0 .. lineCount - 1
};

// One opened chip; closing it gives back any lines it holds.
class GpioChip {
 public:
  virtual ~GpioChip() = default;
  virtual GpioChipInfo info() const = 0;
  // Requests the lines at `offsets` as inputs, all together, under `consumer`.
  virtual int requestInputs(std::span<const unsigned> offsets, const std::string& consumer) = 0;
  // Who holds line `offset` now: nothing when it is free, "" for a holder that gave no name.
  virtual std::optional<std::string> holderOf(unsigned offset) = 0;
  // The levels (0 or 1) of the requested lines in one read, in the order they were requested.
  virtual int readLevels(std::span<int> levels) = 0;
};

class GpioSystem {
 public:
  virtual ~GpioSystem() = default;
  // The paths of the chips' devices ("/dev/gpiochip0", ...), in the order of their numbers.
  virtual std::vector<std::string> chipPaths() = 0;
  // Opens the chip whose device is at `path`: the chip, or null with `error` set to the errno.
  virtual std::unique_ptr<GpioChip> openChip(const std::string& path, int& error) = 0;
  // The name of the group that owns `path`; empty when it cannot be told.
  virtual std::string groupOf(const std::string& path) = 0;
};

// This machine's chips. An opened chip does not need the system any more.
std::unique_ptr<GpioSystem> libgpiodSystem();

}  // namespace tonalog
