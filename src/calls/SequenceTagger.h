// The decoder loop: polls the status register and the keyboard, hands each
// key the receiver reports to the digit collector, tags a call once no key
// has come for `tagDelay` polling passes, and returns as soon as a key is
// pressed on the keyboard.
//
// A call is over after a count of passes, not a time: the loop has no clock.
// One polling pass is one register read, one keyboard poll and a handful of
// comparisons, with no waiting of its own, so the length of a pass is what
// the user's delay stands for. The idle count is a float: it counts exactly
// up to 2^24 and stays there, and only a whole-number delay from 1 to 2^24 is
// ever equal to it, so any other delay never tags.
//
// Tagging writes the time and date behind the number on the screen, appends
// the call's record to DTMF.DAT, and clears the call. A call still open when
// decoding ends (a key on the keyboard, a break, a failure of the receiver)
// is not dropped: the program flow has it tagged like any other, with the
// time of the end (`finishOpenCall`), so every number shown is in the file
// and counted.
#pragma once

#include "console/AppendFile.h"
#include "console/Clock.h"
#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"
#include "calls/CallState.h"

namespace tonalog {

class SequenceTagger {
 public:
  SequenceTagger(StatusPoller& poller, ScreenWriter& screen, KeyboardInput& keyboard, AppendFile& files,
                 Clock& clock)
      : poller_(poller), screen_(screen), keyboard_(keyboard), files_(files), clock_(clock) {}

  // Runs the decoder until a key is pressed on the keyboard.
  void run(CallState& call, float tagDelay);

  // One polling pass; false when a key on the keyboard ended decoding.
  bool pollingPass(CallState& call, float tagDelay);

  // Stamps the open call with time and date, logs it, and clears the call.
  void tagSequence(CallState& call);

  // At the end of decoding, however it came: tags the call that is still
  // open, if any. Does nothing for a call whose tagging was already under
  // way when decoding was stopped (its record failed, or a break came in the
  // middle of it), so a failing log is not written again and no record twice.
  void finishOpenCall(CallState& call);

 private:
  bool taggingUnderWay_ = false;
  bool keyWaiting() { return !keyboard_.pollKey().empty(); }

  StatusPoller& poller_;
  ScreenWriter& screen_;
  KeyboardInput& keyboard_;
  AppendFile& files_;
  Clock& clock_;
};

}  // namespace tonalog
