// Prepares the user for the decoder and sets `tagDelay`: a sample of the
// decoder screen with the real time and date, the explanation and entry of
// the idle delay (a count of polling passes, not a time, stored as typed),
// and the heading of the decoder screen, under which decoding then writes.
#pragma once

#include "console/Clock.h"
#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "flow/ProgramState.h"

namespace tonalog::DelaySetup {

// Sample screen, delay entry, decoder heading; returns with the cursor at row 6, column 1.
void run(ProgramState& state, ScreenWriter& screen, KeyboardInput& keyboard, Clock& clock);

}  // namespace tonalog::DelaySetup
