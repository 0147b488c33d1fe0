/*
 * Turns the detector's tone events into the card's status byte, finding each key's code by a
 * linear search of the key table.
 */
#include "decoder/DtmfRegister.h"

#include <stdexcept>
#include <string>

#include "decoder/KeyTable.h"

namespace tonalog {

namespace {

constexpr std::uint8_t kStrobeHigh = 128;  // bit 7: no tone
constexpr std::uint8_t kCodeBits = 0x78;   // bits 3-6

}  // namespace

void DtmfRegister::apply(const DtmfEvent& event) {
  // Shifting the code into bits 3-6 leaves bit 7 clear, so the strobe shows a tone.
  if (event.kind == DtmfEvent::Kind::ToneOn) value_ = static_cast<std::uint8_t>(codeOf(event.key) << 3);
  // The mask keeps only the code before bit 7 is set.
  if (event.kind == DtmfEvent::Kind::ToneOff)
    value_ = static_cast<std::uint8_t>((value_ & kCodeBits) | kStrobeHigh);
}

std::uint8_t DtmfRegister::codeOf(char key) {
  for (const KeyRow& row : KeyTable::rows()) {
    if (row.shownChar == key) return row.receiverCode;
  }
  throw std::invalid_argument(std::string("not a DTMF key: ") + key);
}

}  // namespace tonalog
