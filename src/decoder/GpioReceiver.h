// The receiver on GPIO lines: a DTMF receiver module (outputs Q1-Q4 and StD)
// wired to five lines of one GPIO chip, read as the card's status register.
//
// Everything that can go wrong with the chip or the lines shows when the
// receiver is built, before the screen is touched: the chip is found (by
// path, number, name, or else by label among all chips), the offsets are
// checked against its lines, and the five lines are requested as inputs
// under the consumer name "tonalog", where they stay until the receiver
// goes. A failure raises GpioError with a message that names the chip, the
// line and, for a line another program holds, that program; for a chip the
// user may not open, the group that may.
//
// Each read of the register is one read of all five lines together, so the
// code and the strobe always come from the same moment, turned into the
// byte the card gives: Q1-Q4 on bits 3-6 (Q1 the lowest), bit 7 the
// inverted StD (0 while a tone is present), and bits 0-2 set, as a port's
// unused status bits read. A read that fails (a chip gone with its
// device) ends the run with "Device I/O error".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "decoder/GpioSystem.h"
#include "decoder/GpioWiring.h"
#include "decoder/PortReader.h"

namespace tonalog {

class GpioReceiver final : public PortReader {
 public:
  static constexpr const char* kConsumer = "tonalog";

  // Opens the chip and requests the lines of `wiring` through `system`,
  // which is not needed afterwards; throws GpioError.
  GpioReceiver(GpioSystem& system, const GpioWiring& wiring);

  std::uint8_t readPortByte(std::uint16_t port) override;

  // The status byte of the five lines' levels, Q1-Q4 then StD, each inverted where `activeLow` says.
  static std::uint8_t statusByte(std::span<const int, kGpioSignals> levels,
                                 const std::array<bool, kGpioSignals>& activeLow);

 private:
  void requestLines(const GpioWiring& wiring, GpioSystem& system);

  std::unique_ptr<GpioChip> chip_;
  GpioChipInfo info_;
  std::array<bool, kGpioSignals> activeLow_{};
};

// A receiver on this machine's chips from `CHIP,q1=N,...` (see GpioWiring.h); throws GpioError.
std::unique_ptr<PortReader> openGpioReceiver(const std::string& text);

}  // namespace tonalog
