// The sixteen DTMF keys as the receiver reports them.
//
// The receiver puts its 4-bit code on status bits 3-6, so a masked status
// byte with bit 7 clear is the code times 8. Each row also says what the key
// shows on the screen, what it stores for the log ("C" shows as "C" but is
// stored as "c"), and which rules its routine follows for the dashes.
#pragma once

#include <array>
#include <cstdint>

namespace tonalog {

enum class RuleSet : std::uint8_t { LeadingOne, Digit, Plain };

struct KeyRow {
  std::uint8_t statusValue;   // masked status byte that selects the row (0-120, steps of 8)
  std::uint8_t receiverCode;  // the receiver's 4-bit code, statusValue / 8
  char shownChar;             // echoed on the screen
  char storedChar;            // stored in the digit slots and written to DTMF.DAT
  RuleSet rules;              // how the key routine treats dashes and the leading one
};

namespace KeyTable {

// The rows in the order the lookup tests them.
const std::array<KeyRow, 16>& rows();
// The row of a status byte with bit 7 clear (bits 0-2 already masked off).
const KeyRow& lookUp(float statusByte);

}  // namespace KeyTable

}  // namespace tonalog
