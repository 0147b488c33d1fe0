// The values the whole run shares, created at start with every number 0 and
// living until the program ends: where the receiver is read, how long a call
// may stay idle, and the call being collected.
//
// Like the call's own numbers, both are 32-bit floats kept exactly as the
// user's typed numbers converted; values of a single dialogue phase (the
// menu choice, the typed base, the last key) are locals of that phase.
#pragma once

#include "calls/CallState.h"

namespace tonalog {

struct ProgramState {
  float statusAddress = 0;  // I/O address of the port's status register; 0 until chosen
  float tagDelay = 0;       // idle polling passes after which an open call is tagged, as typed
  CallState call;           // the call being collected and the count of calls logged
};

}  // namespace tonalog
