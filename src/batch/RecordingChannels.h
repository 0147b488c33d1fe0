// How many channels a recording has, for `FILE,lines`, where each channel is
// decoded as a line of its own: headerless audio says it in its form, a file
// in its header.
#pragma once

#include "decoder/AudioOpen.h"

namespace tonalog {

// The channels of the recording `choice` names; 0 when its file cannot be
// opened or read (decoding it then says why).
int recordingChannels(const AudioChoice& choice);

}  // namespace tonalog
