// How a DTMF receiver module's outputs are wired to the GPIO lines of one
// chip, as the command line describes it:
//
//   CHIP,q1=N,q2=N,q3=N,q4=N,std=N[,active-low[=LINE]]...
//
// CHIP is everything before the first comma: a chip's name (gpiochip0), its
// number (0), the path of its device (/dev/gpiochip0) or its label
// (pinctrl-bcm2711). Each N is a line's offset on that chip; all five lines
// are needed and no two may be the same. Line names may be written in any
// letter case (StD=23).
//
// The receiver drives Q1-Q4 high for a 1 and StD high while a tone lasts,
// and that is what the lines are taken to show. Where something between
// module and header inverts them (a transistor or optocoupler stage, often
// used to bring 5 V down to 3.3 V), `active-low` says so for all five lines
// and `active-low=LINE` for one of them; it may be repeated, and naming a
// line twice changes nothing. The inversion is done by Tonalog, not by the
// kernel, so it can differ from line to line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace tonalog {

// A GPIO receiver that cannot be used: a bad description, a chip that cannot
// be found or opened, lines that cannot be had. The message says which and,
// where it can, what to do.
class GpioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The receiver's outputs in the order of the wiring's arrays.
enum GpioSignal : std::size_t { kQ1, kQ2, kQ3, kQ4, kStD, kGpioSignals };

struct GpioWiring {
  std::string chip;                              // as given: name, number, path or label
  std::array<unsigned, kGpioSignals> offsets{};  // line offsets on the chip
  std::array<bool, kGpioSignals> activeLow{};    // lines that read 0 when the output is high
};

// The option name of a signal: "q1" ... "q4", "std".
const char* gpioSignalName(std::size_t signal);
// Reads a description; throws GpioError naming the option at fault.
GpioWiring parseGpioWiring(const std::string& text);

// The byte the card gives for the five lines' levels (Q1-Q4 then StD, each
// inverted where `activeLow` says): Q1-Q4 on bits 3-6 (Q1 the lowest), bit 7
// the inverted StD (0 while a tone is present), and bits 0-2 set, as a
// port's unused status bits read.
std::uint8_t gpioStatusByte(std::span<const int, kGpioSignals> levels,
                            const std::array<bool, kGpioSignals>& activeLow);

}  // namespace tonalog
