// Handles one key the receiver reported: echoes it on the decoder screen,
// stores it in the next digit slot, and marks the call open.
//
// Digit keys also put dashes into the echo, so a call shows the way North
// American numbers are written: 1-nnn-nnn-nnnn with a leading 1, nnn-nnnn
// without. The dash tests count positions among all keys of the call, letter
// keys, * and # included, so a non-digit key in a dash position means no dash
// there. Only the screen shows dashes; the slots, and so DTMF.DAT, hold the
// keys alone ("C" shows as "C" and is stored as "c").
//
// A call holds at most 100 keys, in slots 1 to 100. A further key of the same
// call is still echoed, so the screen shows every tone heard, but it is
// neither counted nor stored: the call's record holds its first 100 keys.
#pragma once

#include "calls/CallState.h"
#include "console/ScreenWriter.h"
#include "decoder/KeyTable.h"

namespace tonalog::DigitCollector {

// The key routine of one key table row: updates the call's slots, count and flags.
void addKey(const KeyRow& row, CallState& call, ScreenWriter& screen);

}  // namespace tonalog::DigitCollector
