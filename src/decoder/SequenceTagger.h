// The decoder loop: polls the status register and the keyboard, hands each
// key the receiver reports to its key routine, and returns as soon as a key
// is pressed on the keyboard.
//
// One polling pass is one register read, one keyboard poll and a handful of
// comparisons, with no waiting of its own: the idle delay is counted in
// passes, so the length of a pass is what the user's delay stands for.
#pragma once

#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"
#include "flow/ProgramState.h"

namespace tonalog {

class SequenceTagger {
 public:
  SequenceTagger(StatusPoller& poller, ScreenWriter& screen, KeyboardInput& keyboard)
      : poller_(poller), screen_(screen), keyboard_(keyboard) {}

  // Runs the decoder until a key is pressed on the keyboard.
  void run(ProgramState& state);

  // One polling pass; false when a key on the keyboard ended decoding.
  bool pollingPass(ProgramState& state);

 private:
  // The key routine of the row the status byte selected.
  void handleKey(ProgramState& state, const KeyRow& row);
  bool keyWaiting() { return !keyboard_.pollKey().empty(); }

  StatusPoller& poller_;
  ScreenWriter& screen_;
  KeyboardInput& keyboard_;
};

}  // namespace tonalog
