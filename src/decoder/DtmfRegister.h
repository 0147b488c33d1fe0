// The receiver card's status byte as the detector's events set it.
//
// Bit 7 is the strobe as the port shows it, inverted: 0 while a valid tone
// lasts, 128 otherwise. Bits 3-6 hold the 4-bit code of the last valid tone
// (1-9 as themselves, 0 as 10, * as 11, # as 12, A-C as 13-15, D as 0) and
// keep it after the tone has ended, until the next tone. Bits 0-2 read 0.
// A tone's start sets the code and the strobe in the same byte, so the code
// is never later than the strobe. Before any tone the byte is 128 (code 0).
#pragma once

#include <cstdint>

#include "decoder/DtmfEvent.h"

namespace tonalog {

class DtmfRegister {
 public:
  // The status byte now.
  std::uint8_t value() const { return value_; }
  // Applies a tone's start or end; other events leave the byte as it is.
  void apply(const DtmfEvent& event);
  // The card's 4-bit code of a key, 0-9 A-D * #; throws std::invalid_argument for another character.
  static std::uint8_t codeOf(char key);

 private:
  std::uint8_t value_ = 128;
};

}  // namespace tonalog
