// The one record of program-wide values, created at start with every number
// 0 and every text empty, and living for the whole run.
//
// Every number is a 32-bit float, the counts and the 0/1 flags included:
// counting is float addition of 1 and every test is an exact comparison, so a
// count stops growing at 2^24 and a delay that is no whole number below that
// is never reached. Numbers typed by the user are kept exactly as converted.
#pragma once

#include <array>
#include <string>

namespace tonalog {

inline constexpr int kDigitSlotCount = 101;  // indexes 0 to 100; slot 0 is never written
inline constexpr int kMaxDigitsPerCall = 100;

struct ProgramState {
  float statusAddress = 0;  // I/O address of the port's status register; 0 until chosen
  float tagDelay = 0;       // idle polling passes after which an open call is tagged, as typed
  float callsLogged = 0;    // calls tagged and written to DTMF.DAT in this run
  std::array<std::string, kDigitSlotCount> digitSlots{};  // keys of the current call, from slot 1
  float digitCount = 0;     // keys stored for the current call; 0 when no call is open
  float longDistance = 0;   // 1 when the current call's first key was "1"
  float sequenceOpen = 0;   // 1 from a call's first key until it is tagged
  float idleCount = 0;      // polling passes without a new key while a call is open
  float statusByte = 0;     // the register byte of the current pass, ANDed with 248
  float strobeBit = 0;      // statusByte AND 128: 0 while a tone is present, 128 without
  float menuChoice = 0;     // the number typed at the port menu
  float enteredBase = 0;    // the decimal base address typed at the custom port entry
  std::string answerText;   // the line typed at the "Is this Correct? [Y/N]" prompt
  std::string keyText;      // result of the dialogue's latest key poll
};

}  // namespace tonalog
