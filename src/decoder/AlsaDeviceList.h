// The ALSA devices that can capture sound, for `tonalog --list-devices`: each
// with the name that `alsa:NAME` takes and its description, as ALSA's own
// hints give them (the list `arecord -L` shows), but only those that hear a
// sound card. ALSA's hints also name devices that hear nothing (`null`,
// which captures zeros) or no card of their own (sound servers, rate
// converters); they are left out, so a machine with no sound card lists
// none. `default` is listed, first, where there is a card to capture from.
#pragma once

#include <string>
#include <vector>

namespace tonalog {

struct AlsaDevice {
  std::string name;         // what alsa:NAME takes, e.g. default or hw:CARD=USB,DEV=0
  std::string description;  // one or more lines, e.g. "USB Audio Device\nDirect hardware device"
};

// One of ALSA's hints about a PCM device, as it gives it.
struct AlsaHint {
  std::string name;
  std::string description;
  std::string direction;  // "Input", "Output", or empty for both
};

// The real capture devices among `hints`, in their order: those that can
// capture and are on a sound card (a name with CARD=), and `default` before
// them when there is one.
std::vector<AlsaDevice> captureDevices(const std::vector<AlsaHint>& hints);

// The real capture devices ALSA knows on this machine; empty when there are none.
std::vector<AlsaDevice> alsaCaptureDevices();

// The list as printed: each name, then its description lines indented by four spaces.
std::string alsaDeviceListText(const std::vector<AlsaDevice>& devices);

}  // namespace tonalog
