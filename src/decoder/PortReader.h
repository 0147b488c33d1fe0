// Where the status register's byte comes from: the receiver card on the
// parallel port, or a stand-in that behaves like it (a script, memory).
#pragma once

#include <cstdint>

namespace tonalog {

class PortReader {
 public:
  virtual ~PortReader() = default;
  // One byte from the given 16-bit port number. Cannot fail once acquired.
  virtual std::uint8_t readPortByte(std::uint16_t port) = 0;
};

}  // namespace tonalog
