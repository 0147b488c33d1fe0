// spandsp's DTMF receiver behind the detector interface.
//
// spandsp decides on blocks of 102 samples and reports a digit once two
// blocks agree, and its end once two blocks disagree; its realtime callback
// gives each change with the samples since the one before, which this
// wrapper adds up into sample times. Its twist limits are widened to the
// card's (8 dB either way, with margin) and its level threshold set to -36 dBm0.
// A change straight from one key to another becomes an end and a start.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/DtmfDetector.h"

struct dtmf_rx_state_s;

namespace tonalog {

class DtmfSpandspDetector final : public DtmfDetector {
 public:
  explicit DtmfSpandspDetector(const DtmfSettings& settings);
  ~DtmfSpandspDetector() override;
  DtmfSpandspDetector(const DtmfSpandspDetector&) = delete;
  DtmfSpandspDetector& operator=(const DtmfSpandspDetector&) = delete;

  void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override;

 private:
  // spandsp's report of a change: `code` is the key's character, 0 at a tone's end.
  static void report(void* self, int code, int level, int delay);

  dtmf_rx_state_s* state_;
  std::int64_t reportedAt_ = 0;  // sample time of the last report
  bool held_ = false;            // a tone has begun and not yet ended
  std::vector<DtmfEvent>* changes_ = nullptr;
};

}  // namespace tonalog
