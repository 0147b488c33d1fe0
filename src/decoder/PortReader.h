// Where the status register's byte comes from: the receiver card on the
// parallel port, or a stand-in that behaves like it (a script, a recording).
//
// The register is acquired once, when decoding starts, and then read once
// per polling pass and once per pass of the wait for a tone to end. A reader
// that cannot be acquired raises the run-time error that ends the run, and
// may leave advice for the user, shown on standard error once the terminal
// has been given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tonalog {

// A receiver that cannot be opened before the run starts (a missing file, a
// bad script line, a device that is not there); the message names it and
// says why.
class ReceiverOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PortReader {
 public:
  virtual ~PortReader() = default;
  // Makes the register at `port` readable; throws RunTimeError when it cannot be.
  virtual void acquire(std::uint16_t port) { static_cast<void>(port); }
  // One byte from the given 16-bit port number. Cannot fail once acquired.
  virtual std::uint8_t readPortByte(std::uint16_t port) = 0;
  // A plain paragraph for standard error on why acquiring failed and what to do; empty if nothing to say.
  virtual std::string failureAdvice() const { return {}; }
  // A descriptor that becomes readable when the register has news (a tone
  // began or ended), so that a paced loop's wait ends at once; -1 for a
  // receiver that is read by polling alone.
  virtual int wakeDescriptor() const { return -1; }
  // Resets the wake descriptor once its news has been seen.
  virtual void takeWake() {}
  // Whether every change of the register from now on is announced by the
  // wake descriptor before a read can show it: nothing is waiting to be read.
  // A loop may then count the passes until the next wake instead of running
  // them, as their reads would all show the same byte.
  virtual bool changesAnnounced() const { return false; }
  // The pace this receiver wants when the user chose none (a chip that can
  // only be polled, where each read is a slow transfer); none: the default.
  virtual std::optional<std::uint32_t> recommendedPace() const { return std::nullopt; }
  // The lines the receiver hears: 1, or one a channel for a source heard
  // with the option `lines`. Each line is a register of its own; line 0 is
  // the one the receiver itself reads.
  virtual std::size_t lineCount() const { return 1; }
  virtual PortReader& line(std::size_t index) {
    static_cast<void>(index);
    return *this;
  }
};

}  // namespace tonalog
