// The decoder loop of a run that hears several lines at once: one paced loop
// in which each pass polls every line once, in order. Each line has its own
// call, idle count and tagger (with its own screen and sinks), so lines
// never share a call; a key's tone held on one line never holds up the
// others, as each line waits for its release one read a pass (linePass).
//
// Where every line's register announces its changes, the passes in which
// nothing can happen on any line are counted rather than run, as the
// single-line loop counts them: the loop sleeps until the next event on any
// line or the earliest tag deadline among them, and every count, tag and
// record is what running the passes would give.
//
// A line whose pass fails (its receiver is lost) is handed to Failures,
// which may end the loop (by rethrowing, or by saying no line is left) or let
// the other lines go on.
#pragma once

#include <cstddef>
#include <vector>

#include "calls/CallState.h"
#include "calls/PassPacer.h"
#include "calls/SequenceTagger.h"
#include "console/KeyboardInput.h"

namespace tonalog {

class LineLoop {
 public:
  struct Line {
    SequenceTagger* tagger;
    CallState* call;
  };

  class Failures {
   public:
    virtual ~Failures() = default;
    // Called while the RunTimeError of line `index`'s pass is being handled:
    // rethrows it to end the loop, or returns whether the loop goes on
    // (false: no line is left).
    virtual bool lineFailed(std::size_t index) = 0;
  };

  // `keyboard` is polled once a pass, for a break.
  LineLoop(std::vector<Line> lines, PassGate& gate, KeyboardInput& keyboard, Failures& failures)
      : lines_(std::move(lines)), gate_(gate), keyboard_(keyboard), failures_(failures) {}

  // Decodes until a key or a break (BreakRequested) on the keyboard, or until no line is left.
  void run(float tagDelay);

 private:
  // Counts the passes in which no line can see anything new, sleeping through them.
  void countPassesWhileQuiet(float tagDelay);

  std::vector<Line> lines_;
  PassGate& gate_;
  KeyboardInput& keyboard_;
  Failures& failures_;
};

}  // namespace tonalog
