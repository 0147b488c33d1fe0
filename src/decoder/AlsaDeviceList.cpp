/*
 * Lists capture devices in two steps: alsaCaptureDevices reads ALSA's PCM hints into AlsaHint
 * values, and captureDevices filters them, so the filter also runs on hints made by hand;
 * alsaDeviceListText formats the result.
 */
#include "decoder/AlsaDeviceList.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

namespace tonalog {

namespace {

// One hint's field as a text; empty when the hint lacks it.
std::string hintField(const void* hint, const char* field) {
  // ALSA gives back a malloc'd copy, or null when the hint lacks the field, so the copy is
  // released with free.
  const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, field), &std::free);
  return value ? std::string(value.get()) : std::string();
}

}  // namespace

std::vector<AlsaDevice> captureDevices(const std::vector<AlsaHint>& hints) {
  std::vector<AlsaDevice> devices;
  const AlsaHint* defaultDevice = nullptr;
  for (const AlsaHint& hint : hints) {
    if (hint.name.empty() || hint.direction == "Output") continue;  // "Output" alone cannot capture
    if (hint.name == "default") defaultDevice = &hint;
    if (hint.name.find("CARD=") != std::string::npos) devices.push_back({hint.name, hint.description});
  }
  // default goes first, and only when at least one card device was found, so a machine without a
  // card lists nothing.
  if (!devices.empty() && defaultDevice != nullptr)
    devices.insert(devices.begin(), {defaultDevice->name, defaultDevice->description});
  return devices;
}

std::vector<AlsaDevice> alsaCaptureDevices() {
  void** hints = nullptr;
  std::vector<AlsaHint> known;
  // A card of -1 asks for the hints of every card.
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return {};
  for (void** hint = hints; *hint != nullptr; ++hint)
    known.push_back({hintField(*hint, "NAME"), hintField(*hint, "DESC"), hintField(*hint, "IOID")});
  snd_device_name_free_hint(hints);
  return captureDevices(known);
}

std::string alsaDeviceListText(const std::vector<AlsaDevice>& devices) {
  std::string text;
  for (const AlsaDevice& device : devices) {
    text += device.name + "\n";
    std::size_t start = 0;
    while (start < device.description.size()) {
      const std::size_t end = device.description.find('\n', start);
      // With no further newline, end is npos and substr takes the rest; e.g. "USB Audio\nDirect"
      // gives two indented lines.
      text += "    " + device.description.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return text;
}

}  // namespace tonalog
