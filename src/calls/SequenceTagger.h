// The decoder loop: polls the status register and the keyboard, hands each
// key the receiver reports to the digit collector, tags a call once no key
// has come for `tagDelay` polling passes, and returns as soon as a key is
// pressed on the keyboard.
//
// A call is over after a count of passes, not a time: the loop has no clock.
// One polling pass is one register read, one keyboard poll and a handful of
// comparisons, with no waiting of its own. What a pass lasts is set by the
// pacer, which waits before each pass of the loop and of the release wait
// until it is due (10,000 a second by default); without a pacer the loop
// runs as fast as the machine allows. The idle count is a float: it counts exactly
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

#include <functional>
#include <string>

#include "base/AppendFile.h"
#include "base/Clock.h"
#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "decoder/KeyTable.h"
#include "decoder/StatusPoller.h"
#include "calls/CallLog.h"
#include "calls/CallState.h"
#include "calls/PassPacer.h"

namespace tonalog {

// Where the tagger's records go: the log file, and whoever wants to hear of
// each record once it is written (may be empty).
struct RecordOutput {
  CallLog::LogFile file;
  std::function<void(const std::string& record)> written;
};

class SequenceTagger {
 public:
  SequenceTagger(StatusPoller& poller, ScreenWriter& screen, KeyboardInput& keyboard, AppendFile& files,
                 Clock& clock, RecordOutput output = {}, PassPacer* pacer = nullptr)
      : poller_(poller),
        screen_(screen),
        keyboard_(keyboard),
        files_(files),
        clock_(clock),
        output_(std::move(output)),
        pacer_(pacer) {}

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
  void pace() {
    if (pacer_ != nullptr) pacer_->pace();
  }

  StatusPoller& poller_;
  ScreenWriter& screen_;
  KeyboardInput& keyboard_;
  AppendFile& files_;
  Clock& clock_;
  RecordOutput output_;
  PassPacer* pacer_;
};

}  // namespace tonalog
