// The state of the call being collected, and the count of calls logged.
//
// Every number here is a 32-bit float, the counts and the 0/1 flags
// included, because the program's behaviour rests on float arithmetic:
// counting is float addition of 1 and every test is an exact comparison, so
// a count stops growing at 2^24 (x + 1 rounds back to x) and a delay that is
// no whole number from 1 to 2^24 is never equal to the idle count. Using
// integers would tag calls that the float rules never tag.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "calls/Call.h"

namespace tonalog {

inline constexpr int kDigitSlotCount = 101;  // indexes 0 to 100; slot 0 is never written
inline constexpr int kMaxDigitsPerCall = 100;

using DigitSlots = std::array<std::string, kDigitSlotCount>;

struct CallState {
  DigitSlots digitSlots{};      // keys of the current call, from slot 1; slots above digitCount are stale
  float digitCount = 0;         // keys stored for the current call; 0 when no call is open
  float longDistance = 0;       // 1 when the current call's first key was "1"
  float sequenceOpen = 0;       // 1 from a call's first key until it is tagged
  float idleCount = 0;          // polling passes without a new key while a call is open
  float callsLogged = 0;        // calls tagged and written to DTMF.DAT in this run
  std::vector<HeardKey> heard;  // every key of the current call as heard, past the slots' 100 too

  // The keys in slots 1 to digitCount, as the call's record holds them.
  std::string storedKeys() const {
    std::string keys;
    for (int i = 1; i <= static_cast<int>(digitCount); ++i) keys += digitSlots[static_cast<std::size_t>(i)];
    return keys;
  }
};

}  // namespace tonalog
