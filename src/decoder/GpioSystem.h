// What the GPIO receiver asks of the system's GPIO chips, behind an
// interface so that tests can answer as any machine would. Calls that can
// fail return 0, or the negated errno, or else give the errno in `error`.
//
// The real side keeps every library call in one file
// (GpioChipLibgpiod.cpp), so that another version of the library's API
// needs one other file and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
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

// A change of a line as the kernel queued it, with the level the kernel read
// when it handled the interrupt (for a pulse shorter than that handling, the
// level after the pulse).
struct GpioEdge {
  int level = 0;                  // 0 or 1
  std::chrono::nanoseconds time;  // when the interrupt came, on the monotonic clock
};

// Lines requested as inputs together; they are given back when it goes.
class GpioInputs {
 public:
  virtual ~GpioInputs() = default;
  // The levels (0 or 1) of the lines in one read, in the order they were requested.
  virtual int readLevels(std::span<int> levels) = 0;
};

// One line requested as an input whose rising and falling edges the kernel
// queues (16 at most; later ones are dropped until some are taken); it is
// given back when it goes.
class GpioEdgeLine {
 public:
  virtual ~GpioEdgeLine() = default;
  // Readable while edges wait to be taken.
  virtual int descriptor() const = 0;
  // The line's level (0 or 1) now, or the negated errno.
  virtual int readLevel() = 0;
  // Takes waiting edges, oldest first, without waiting: how many were put
  // in `edges` (0 when none wait), or the negated errno.
  virtual int takeEdges(std::span<GpioEdge> edges) = 0;
  // The clock of the edges' times, now.
  virtual std::chrono::nanoseconds now() const = 0;
};

// One opened chip; closing it gives back any lines it holds, so every
// request must go before its chip.
class GpioChip {
 public:
  virtual ~GpioChip() = default;
  virtual GpioChipInfo info() const = 0;
  // Requests the lines at `offsets` as inputs, all together, under `consumer`;
  // null with `error` set to the errno when they cannot be had.
  virtual std::unique_ptr<GpioInputs> requestInputs(std::span<const unsigned> offsets,
                                                    const std::string& consumer, int& error) = 0;
  // Requests line `offset` as an input with its edges queued, under
  // `consumer`; null with `error` set to the errno when it cannot be had
  // (ENODEV for a chip that cannot tell its edges).
  virtual std::unique_ptr<GpioEdgeLine> requestEdges(unsigned offset, const std::string& consumer,
                                                     int& error) = 0;
  // Who holds line `offset` now: nothing when it is free, "" for a holder that gave no name.
  virtual std::optional<std::string> holderOf(unsigned offset) = 0;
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
