// The ALSA devices that can capture sound, for `tonalog --list-devices`: each
// with the name that `alsa:NAME` takes and its description, as ALSA's own
// hints give them (the list `arecord -L` shows).
#pragma once

#include <string>
#include <vector>

namespace tonalog {

struct AlsaDevice {
  std::string name;         // what alsa:NAME takes, e.g. default or hw:CARD=USB,DEV=0
  std::string description;  // one or more lines, e.g. "USB Audio Device\nDirect hardware device"
};

// The capture devices ALSA knows, in its order; empty when there are none.
std::vector<AlsaDevice> alsaCaptureDevices();

// The list as printed: each name, then its description lines indented by four spaces.
std::string alsaDeviceListText(const std::vector<AlsaDevice>& devices);

}  // namespace tonalog
