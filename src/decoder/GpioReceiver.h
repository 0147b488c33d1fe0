// The receiver on GPIO lines: a DTMF receiver module (outputs Q1-Q4 and StD)
// wired to five lines of one GPIO chip, read as the card's status register.
//
// Everything that can go wrong with the chip or the lines shows when the
// receiver is built, before the screen is touched: the chip is found (by
// path, number, name, or else by label among all chips), the offsets are
// checked against its lines, and the lines are requested as inputs under the
// consumer name "tonalog", where they stay until the receiver goes: Q1-Q4
// together, StD on its own. A failure raises GpioError with a message that
// names the chip, the line and, for a line another program holds, that
// program; for a chip the user may not open, the group that may, or the
// device policy that forbids it.
//
// The module latches Q1-Q4 when StD rises and holds them until the next
// tone, so Q is read once per tone, after StD was seen high: a read of
// several lines is not one moment (a chip without a multiple read takes the
// lines one by one), but Q cannot change while the tone lasts.
//
// StD is followed by its edges where the chip can tell them (GpioEdgeLatch):
// its descriptor is the receiver's wake descriptor, so a paced loop sleeps
// until a strobe, and a read of the register costs no system call. Where it
// cannot (some USB expanders), StD is read at each read of the register,
// one line and one system call a read; such a chip wants a lower pace
// (recommendedPace).
//
// The register reads as the card's byte (see gpioStatusByte). A read that
// fails (a chip gone with its device) ends the run with "Device I/O error"
// on the chip, with the system's reason.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "decoder/GpioEdgeLatch.h"
#include "decoder/GpioSystem.h"
#include "decoder/GpioWiring.h"
#include "decoder/PortReader.h"

namespace tonalog {

class GpioReceiver final : public PortReader {
 public:
  static constexpr const char* kConsumer = "tonalog";
  // The pace for a chip whose StD is read each pass: the slowest that still
  // reads it at each of the paced loop's wake-ups, 5 ms apart (so the
  // shortest tone the module passes, 40 ms, is read about eight times), one
  // read a wake-up instead of 50, and few enough for a USB expander, each
  // of whose reads is a USB transfer of a millisecond or more.
  static constexpr std::uint32_t kPolledPace = 200;

  // Opens the chip and requests the lines of `wiring` through `system`,
  // which is not needed afterwards; throws GpioError.
  GpioReceiver(GpioSystem& system, const GpioWiring& wiring);

  // Starts from the lines as they are, dropping edges that came before; throws RunTimeError.
  void acquire(std::uint16_t port) override;
  std::uint8_t readPortByte(std::uint16_t port) override;
  int wakeDescriptor() const override;
  void takeWake() override;

  // The pace a run should keep unless one is given: kPolledPace where StD is
  // read each pass, nothing (the program's own) where its edges are followed.
  std::optional<std::uint32_t> recommendedPace() const override;
  // On StD's edges, once every change taken has been read.
  bool changesAnnounced() const override { return latch_ && latch_->settled(); }

 private:
  void requestLines(const GpioWiring& wiring, GpioSystem& system);
  // StD read at this read of the register, and Q1-Q4 after it at a tone's start.
  std::uint8_t pollLines();
  [[noreturn]] void failRead(int error) const;

  // The chip first: its requests must go before it.
  std::unique_ptr<GpioChip> chip_;
  GpioChipInfo info_;
  std::array<bool, kGpioSignals> activeLow_{};
  std::unique_ptr<GpioInputs> code_;              // Q1-Q4
  std::unique_ptr<GpioEdgeLine> edges_;           // StD with its edges, where the chip tells them
  std::unique_ptr<GpioInputs> polled_;            // StD read each pass, where it does not
  std::optional<GpioEdgeLatch> latch_;            // with edges_
  std::array<int, kGpioSignals> polledLevels_{};  // with polled_: Q1-Q4 as last read, StD now
  bool polledTone_ = false;                       // with polled_: StD was asserted at the last read
};

// A receiver on this machine's chips from `CHIP,q1=N,...` (see GpioWiring.h); throws GpioError.
std::unique_ptr<GpioReceiver> openGpioReceiver(const std::string& text);

}  // namespace tonalog
