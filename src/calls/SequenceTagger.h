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
// runs as fast as the machine allows. Where the receiver announces its
// changes (audio, GPIO edges), the passes in which nothing can happen are
// counted rather than run, so an idle loop sleeps. The idle count is a float: it counts exactly
// up to 2^24 and stays there, and only a whole-number delay from 1 to 2^24 is
// ever equal to it, so any other delay never tags.
//
// Tagging hands the call to the sinks (the time and date behind the number
// on the screen, the call's record in DTMF.DAT, any other output) and clears
// it. Every mode tags its calls here, batch decoding too, which runs this
// loop over a recording's samples, one pass a sample. A call still open when
// decoding ends (a key on the keyboard, a break, a failure of the receiver)
// is not dropped: the program flow has it tagged like any other, with the
// time of the end (`finishOpenCall`), so every number shown is in the file
// and counted.
#pragma once

#include <cstdint>
#include <optional>

#include "base/Clock.h"
#include "calls/CallSink.h"
#include "calls/CallState.h"
#include "calls/PassPacer.h"
#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"
#include "decoder/StatusPoller.h"

namespace tonalog {

class SequenceTagger {
 public:
  // `sinks` take every tagged call, in their order: the screen line first, then the log.
  SequenceTagger(StatusPoller& poller, ScreenWriter& screen, KeyboardInput& keyboard, Clock& clock,
                 CallSinks sinks, PassGate* pacer = nullptr)
      : poller_(poller),
        screen_(screen),
        keyboard_(keyboard),
        clock_(clock),
        sinks_(std::move(sinks)),
        pacer_(pacer) {}

  // Names the line and source of the calls, and when the source began (for
  // each key's position in it; by default the moment decoding starts).
  void setSource(CallSource source, std::optional<Moment> start = std::nullopt) {
    source_ = std::move(source);
    sourceStart_ = start;
  }

  // Runs the decoder until a key is pressed on the keyboard.
  void run(CallState& call, float tagDelay);

  // One polling pass; false when a key on the keyboard ended decoding.
  bool pollingPass(CallState& call, float tagDelay);

  // Readies the call for decoding: its source's start, no idle passes yet.
  void start(CallState& call);
  // One pass of a line heard beside others (LineLoop), with no keyboard:
  // it never waits. After a key, the passes that follow wait for its tone to
  // end one read at a time, as pollingPass's own passes do, so every count
  // is the same as pollingPass gives.
  void linePass(CallState& call, float tagDelay);
  // Whether the line's register announces its changes (PortReader).
  bool changesAnnounced() const { return poller_.changesAnnounced(); }

  // Counts up to `passes` polling passes in which nothing can happen (the
  // register shows no tone and no key is pressed) without running them, and
  // stops short of the pass that would tag the call: every count ends as
  // running them would leave it (while a key's tone is held, linePass's
  // passes count nothing). Returns the passes counted.
  // With Counting::Dry, only says how many it would count.
  enum class Counting : std::uint8_t { Done, Dry };
  static constexpr std::uint64_t kUnbounded = std::uint64_t{1} << 62;
  std::uint64_t countQuietPasses(CallState& call, float tagDelay, std::uint64_t passes,
                                 Counting counting = Counting::Done) const;

  // Stamps the open call with time and date, hands it to the sinks, and clears the call.
  void tagSequence(CallState& call);

  // At the end of decoding, however it came: tags the call that is still
  // open, if any. Does nothing for a call whose tagging was already under
  // way when decoding was stopped (its record failed, or a break came in the
  // middle of it), so a failing log is not written again and no record twice.
  void finishOpenCall(CallState& call);

 private:
  bool keyWaiting() { return !keyboard_.pollKey().empty(); }
  // A pass's count, tag and key from the byte it read; true when the byte
  // shows a key, which the call then holds and whose tone is then held.
  bool countAndHear(CallState& call, float tagDelay, float statusByte);
  // While the register announces its changes and no key waits, sleeps until
  // something comes (or the call's tag is due) and counts the passes that
  // fell due meanwhile instead of running them: an idle loop costs nothing,
  // and every count, tag and record is what running them would give.
  void countPassesWhileQuiet(CallState& call, float tagDelay);
  void pace() {
    if (pacer_ != nullptr) pacer_->pace();
  }
  // Notes a key's onset in the call as heard.
  void hearKey(CallState& call, char key);
  // Notes that the tone of the call's last key is gone.
  void endTone(CallState& call);
  // The call as heard, with its stamps read from the clock.
  Call finishedCall(const CallState& call);

  StatusPoller& poller_;
  ScreenWriter& screen_;
  KeyboardInput& keyboard_;
  Clock& clock_;
  CallSinks sinks_;
  PassGate* pacer_;
  CallSource source_;
  std::optional<Moment> sourceStart_;
  bool taggingUnderWay_ = false;
  bool toneHeld_ = false;  // linePass: the last key's tone has not ended yet
};

}  // namespace tonalog
