#include "decoder/AlsaDeviceList.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

namespace tonalog {

namespace {

// One hint's field as a text; empty when the hint lacks it.
std::string hintField(const void* hint, const char* field) {
  const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, field), &std::free);
  return value ? std::string(value.get()) : std::string();
}

}  // namespace

std::vector<AlsaDevice> alsaCaptureDevices() {
  void** hints = nullptr;
  std::vector<AlsaDevice> devices;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    // A hint without a direction serves both; "Output" alone cannot capture.
    if (hintField(*hint, "IOID") == "Output") continue;
    std::string name = hintField(*hint, "NAME");
    if (name.empty()) continue;
    devices.push_back(AlsaDevice{std::move(name), hintField(*hint, "DESC")});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

std::string alsaDeviceListText(const std::vector<AlsaDevice>& devices) {
  std::string text;
  for (const AlsaDevice& device : devices) {
    text += device.name + "\n";
    std::size_t start = 0;
    while (start < device.description.size()) {
      const std::size_t end = device.description.find('\n', start);
      text += "    " + device.description.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return text;
}

}  // namespace tonalog
