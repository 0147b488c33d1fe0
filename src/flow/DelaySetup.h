// Prepares the user for the decoder and gives `tagDelay`: a sample of the
// decoder screen with the real time and date, the explanation and entry of
// the idle delay (a count of polling passes, not a time, stored as typed),
// and the heading of the decoder screen, under which decoding then writes.
#pragma once

#include "base/Clock.h"
#include "console/KeyboardInput.h"
#include "console/LineInput.h"
#include "console/ScreenWriter.h"

namespace tonalog::DelaySetup {

// Sample screen, delay entry, decoder heading; returns with the cursor at row 6, column 1.
// Shows the sample screen, asks for the delay and draws the decoder heading;
// returns the delay as typed.
float run(ScreenWriter& screen, KeyboardInput& keyboard, LineInput& lines, Clock& clock);

}  // namespace tonalog::DelaySetup
