// Turns the parallel port's status register into key events.
//
// The receiver card puts the 4-bit code of its last tone on status bits 3-6
// and holds its strobe for as long as the tone lasts; the port inverts the
// strobe on its way to bit 7, so bit 7 reads 0 while a tone is present. The
// poller masks off bits 0-2, tells from bit 7 whether a tone is there, and
// after each key waits for the strobe to return, so that one tone gives one
// key however long it is held.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "decoder/PortReader.h"

namespace tonalog {

enum class ReleaseResult : std::uint8_t { Released, Stopped };

inline constexpr std::uint8_t kStatusMask = 248;  // bits 3-7
inline constexpr std::uint8_t kStrobeMask = 128;  // bit 7
inline constexpr float kNoTone = 128;             // strobeBit without a tone

class StatusPoller {
 public:
  // A poller of the register at `port`, the port number of the chosen status
  // address (see portNumber), resolved once before decoding starts.
  StatusPoller(PortReader& reader, std::uint16_t port) : reader_(reader), port_(port) {}

  // The 16-bit port number of a status address: rounded half to even, and
  // -32768..-1 taken as their 16-bit two's complement. Empty when the rounded
  // value lies outside -32768..65535 and so names no port.
  static std::optional<std::uint16_t> portNumber(float statusAddress);

  // Whether the register announces its changes, so quiet passes may be counted (PortReader).
  bool changesAnnounced() const { return reader_.changesAnnounced(); }

  // One read of the register, ANDed with kStatusMask.
  float readStatusByte() { return static_cast<float>(reader_.readPortByte(port_) & kStatusMask); }

  // Reads bit 7 until it shows 1 (Released) or `stopCheck` answers yes
  // (Stopped). Each pass reads the register once, then asks the stop check.
  template <typename StopCheck>
  ReleaseResult waitForRelease(StopCheck&& stopCheck) {
    return waitForRelease(stopCheck, [] {});
  }

  // The same, with `beforePass` run at the start of every pass (a paced
  // loop waits there for the pass to be due).
  template <typename StopCheck, typename BeforePass>
  ReleaseResult waitForRelease(StopCheck&& stopCheck, BeforePass&& beforePass) {
    for (;;) {
      beforePass();
      const float strobe = static_cast<float>(reader_.readPortByte(port_) & kStrobeMask);
      if (stopCheck()) return ReleaseResult::Stopped;
      if (strobe != 0) return ReleaseResult::Released;
    }
  }

 private:
  PortReader& reader_;
  std::uint16_t port_;
};

inline std::optional<std::uint16_t> StatusPoller::portNumber(float statusAddress) {
  const double rounded = std::rint(static_cast<double>(statusAddress));
  if (!(rounded >= -32768.0 && rounded <= 65535.0)) return std::nullopt;
  const auto value = static_cast<std::int32_t>(rounded);
  return static_cast<std::uint16_t>(value < 0 ? value + 65536 : value);
}

}  // namespace tonalog
