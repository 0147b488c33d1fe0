// Opening an audio receiver from the command line's description of it.
//
//   audio:FILE[,OPTION]...    a sound file, played in real time from the start of decoding
//   alsa:DEVICE[,OPTION]...   an ALSA capture device (default, hw:1,0, plughw:CARD=X,...)
//
// The text after the colon is a name followed by options, each after a comma:
// `nodialtone` turns off the notches that take dial tone (350 + 440 Hz) out
// before detection, as the card's chip does (`dialtone`, the default, keeps
// them), and `detector=goertzel` (the default) or `detector=spandsp` chooses
// the detector. The notches cost nothing in the accuracy bench and save the
// keys under dial tone, hence the default. Options are read from the end for as long as they are options,
// so names with commas in them (hw:1,0) need no quoting. A receiver
// that cannot be opened (a file that cannot be read or is in no known
// format, a device that cannot be opened or set up) raises AudioOpenError
// with a message that names it; nothing has touched the screen by then.
#pragma once

#include <memory>
#include <string>

#include "decoder/AudioSource.h"
#include "decoder/DtmfDetector.h"
#include "decoder/PortReader.h"

namespace tonalog {

struct AudioChoice {
  std::string name;       // the file or the device
  DtmfSettings settings;  // detector and dial-tone filter
};

// Splits `NAME[,OPTION]...` into the name and its options.
AudioChoice parseAudioChoice(const std::string& text);
// A receiver listening to a sound file, from `FILE[,OPTION]...`; throws AudioOpenError.
std::unique_ptr<PortReader> openAudioFile(const std::string& text);
// A receiver listening to an ALSA capture device, from `DEVICE[,OPTION]...`; throws AudioOpenError.
std::unique_ptr<PortReader> openAlsaDevice(const std::string& text);

}  // namespace tonalog
