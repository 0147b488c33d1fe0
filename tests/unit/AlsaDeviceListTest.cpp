// The capture devices --list-devices shows: those on a sound card, and
// `default` first where there is one; never `null` or a sound server alone.
#include "decoder/AlsaDeviceList.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

std::vector<std::string> namesOf(const std::vector<AlsaDevice>& devices) {
  std::vector<std::string> names;
  for (const AlsaDevice& device : devices) names.push_back(device.name);
  return names;
}

// What ALSA's hints hold on a machine without a sound card.
const std::vector<AlsaHint> kNoCard = {
    {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
    {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
    {"pipewire", "PipeWire Sound Server", ""},
    {"pulse", "PulseAudio Sound Server", ""},
    {"lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library", ""},
    {"upmix", "Plugin for channel upmix (4,6,8)", ""},
};

TEST(AlsaDeviceList, OnlyDevicesOnASoundCardThatCanCapture) {
  EXPECT_TRUE(captureDevices(kNoCard).empty());
  std::vector<AlsaHint> withCard = kNoCard;
  withCard.insert(withCard.end(),
                  {
                      {"hw:CARD=USB,DEV=0", "USB Audio Device\nDirect hardware device", ""},
                      {"plughw:CARD=USB,DEV=0", "USB Audio Device\nHardware device", ""},
                      {"sysdefault:CARD=USB", "USB Audio Device\nDefault Audio Device", ""},
                      {"front:CARD=USB,DEV=0", "USB Audio Device\nFront output", "Output"},
                      {"dmix:CARD=USB,DEV=0", "USB Audio Device\nDirect mixing", "Output"},
                      {"dsnoop:CARD=USB,DEV=0", "USB Audio Device\nDirect sample snooping", "Input"},
                  });
  EXPECT_EQ(namesOf(captureDevices(withCard)),
            (std::vector<std::string>{"default", "hw:CARD=USB,DEV=0", "plughw:CARD=USB,DEV=0",
                                      "sysdefault:CARD=USB", "dsnoop:CARD=USB,DEV=0"}));
  EXPECT_EQ(captureDevices(withCard).front().description,
            "Default ALSA Output (currently PipeWire Media Server)");
  // A card that only plays gives nothing to capture from, so no default either.
  EXPECT_TRUE(captureDevices({{"default", "", ""}, {"front:CARD=HDMI,DEV=0", "HDMI", "Output"}}).empty());
}

TEST(AlsaDeviceList, TheListIndentsEachDescriptionLine) {
  EXPECT_EQ(alsaDeviceListText({{"hw:CARD=USB,DEV=0", "USB Audio Device\nDirect hardware device"}}),
            "hw:CARD=USB,DEV=0\n    USB Audio Device\n    Direct hardware device\n");
}

}  // namespace
}  // namespace tonalog
