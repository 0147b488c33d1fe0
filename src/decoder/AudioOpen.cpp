#include "decoder/AudioOpen.h"

#include "decoder/AudioAlsaSource.h"
#include "decoder/AudioClock.h"
#include "decoder/AudioFileSource.h"
#include "decoder/AudioReceiver.h"

namespace tonalog {

namespace {

// Applies `option` to `settings`; false when it is no option.
bool applyOption(const std::string& option, DtmfSettings& settings) {
  if (option == "dialtone") settings.dialToneFilter = true;
  else if (option == "nodialtone") settings.dialToneFilter = false;
  else if (option == "detector=goertzel") settings.kind = DtmfDetectorKind::Goertzel;
  else if (option == "detector=spandsp") settings.kind = DtmfDetectorKind::Spandsp;
  else return false;
  return true;
}

// A receiver on `source` with the detector of `settings`, in real time.
std::unique_ptr<PortReader> receiverOn(std::unique_ptr<AudioSource> source, const DtmfSettings& settings) {
  return std::make_unique<AudioReceiver>(std::move(source), makeDtmfDetector(settings),
                                         std::make_unique<SteadyAudioClock>());
}

}  // namespace

AudioChoice parseAudioChoice(const std::string& text) {
  AudioChoice choice{text, DtmfSettings{}};
  for (std::size_t comma = choice.name.rfind(','); comma != std::string::npos; comma = choice.name.rfind(',')) {
    if (!applyOption(choice.name.substr(comma + 1), choice.settings)) break;
    choice.name.erase(comma);
  }
  return choice;
}

std::unique_ptr<PortReader> openAudioFile(const std::string& text) {
  const AudioChoice choice = parseAudioChoice(text);
  if (choice.name.empty()) throw AudioOpenError("audio: needs a file name");
  return receiverOn(std::make_unique<AudioFileSource>(choice.name), choice.settings);
}

std::unique_ptr<PortReader> openAlsaDevice(const std::string& text) {
  const AudioChoice choice = parseAudioChoice(text);
  if (choice.name.empty()) throw AudioOpenError("alsa: needs a device name (e.g. default or hw:1,0)");
  return receiverOn(std::make_unique<AudioAlsaSource>(choice.name), choice.settings);
}

}  // namespace tonalog
