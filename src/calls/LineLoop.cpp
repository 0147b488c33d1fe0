/*
 * Starts each line's tagger, then loops: count idle passes, wait for the gate, end on a key, then
 * run one pass per line in index order.
 */
#include "calls/LineLoop.h"

#include <algorithm>

#include "base/RunTimeError.h"

namespace tonalog {

void LineLoop::run(float tagDelay) {
  for (const Line& line : lines_) line.tagger->start(*line.call);
  for (;;) {
    countPassesWhileQuiet(tagDelay);
    gate_.pace();
    if (!keyboard_.pollKey().empty()) return;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      try {
        lines_[i].tagger->linePass(*lines_[i].call, tagDelay);
      } catch (const RunTimeError&) {
        // Failures may rethrow; a false answer ends run, otherwise the later lines still get this
        // pass.
        if (!failures_.lineFailed(i)) return;
      }
    }
  }
}

void LineLoop::countPassesWhileQuiet(float tagDelay) {
  if (!keyboard_.settled()) return;
  std::uint64_t most = SequenceTagger::kUnbounded;
  for (const Line& line : lines_) {
    if (!line.tagger->changesAnnounced()) return;
    // The smallest dry count over all lines bounds the wait, so no line skips the pass that tags
    // it.
    most = std::min(most,
                    line.tagger->countQuietPasses(*line.call, tagDelay, most, SequenceTagger::Counting::Dry));
  }
  if (most == 0) return;
  const std::uint64_t counted = gate_.waitQuietly(most);
  for (const Line& line : lines_) line.tagger->countQuietPasses(*line.call, tagDelay, counted);
}

}  // namespace tonalog
