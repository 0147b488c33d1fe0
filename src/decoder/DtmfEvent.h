// What the detector tells the register: a tone began (with its key), a tone
// ended, or the line was lost. Each carries the sample time (8000 a second,
// counted from the start of listening) at which the detector decided it.
#pragma once

#include <cstdint>

namespace tonalog {

struct DtmfEvent {
  enum class Kind : std::uint8_t { ToneOn, ToneOff, LineLost };
  Kind kind = Kind::ToneOff;
  char key = 0;             // ToneOn: one of 0-9 A-D * #
  std::int64_t sample = 0;  // when the change was decided
};

}  // namespace tonalog
