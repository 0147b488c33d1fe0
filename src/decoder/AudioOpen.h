// Opening an audio receiver from the command line's description of it.
//
//   audio:FILE[,OPTION]...    a sound file, played in real time from the start of decoding
//   audio:-[,OPTION]...       sound arriving on standard input (a pipe from a radio)
//   alsa:DEVICE[,OPTION]...   an ALSA capture device (default, hw:1,0, plughw:CARD=X,...)
//
// The text after the colon is a name followed by options, each after a comma:
// `nodialtone` turns off the notches that take dial tone (350 + 440 Hz) out
// before detection, as the card's chip does (`dialtone`, the default, keeps
// them: they cost no key in the accuracy bench and save the keys heard under
// dial tone), `detector=goertzel` (the default) or `detector=spandsp` chooses
// the detector, and `channel=N` listens to channel N alone instead of mixing all
// channels (two phone lines on the two channels of one recorder are two
// receivers), and `lines` hears every channel as a line of its own.
// Headerless audio is read when its form is given: `raw` with `rate=HZ`, and optionally
// `format=s16le|s8|u8|f32le` (s16le) and `channels=N` (1).
//
// Options are read from the end for as long as they are options, so names
// with commas in them (hw:1,0) need no quoting. An option with a bad value is
// refused, naming the option. A file name that holds a comma and names no
// file has an unknown option at its end, and is refused as that. These are
// mistakes in the description itself, which the choice functions find
// without opening anything. A receiver that cannot be opened (a file that
// cannot be read or is in no known format, a device that cannot be opened or
// set up) raises AudioOpenError too, with a message that names it; nothing
// has touched the screen by then.
#pragma once

#include <memory>
#include <string>

#include "decoder/AudioFileSource.h"
#include "decoder/AudioSource.h"
#include "decoder/DtmfDetector.h"
#include "decoder/PortReader.h"

namespace tonalog {

struct AudioChoice {
  std::string name;       // the file or the device; "-" for standard input
  DtmfSettings settings;  // detector and dial-tone filter
  AudioForm form;         // headerless form, channel choice
};

// Whether standard input is free for the audio: in a run with the dialogue the keyboard reads it.
enum class StandardInput : std::uint8_t { Keyboard, Free };

// Splits `NAME[,OPTION]...` into the name and its options; throws AudioOpenError for a bad value.
AudioChoice parseAudioChoice(const std::string& text);
// The choice of `FILE[,OPTION]...`, checked as a sound file or standard input needs it; throws
// AudioOpenError.
AudioChoice audioFileChoice(const std::string& text, StandardInput input);
// The label of the line a choice hears, as its calls name it: the channel's
// number where `channel=N` picks one channel alone (a recorder with a phone
// line on each channel), else "1" (all channels mixed are one line).
std::string lineLabel(const AudioChoice& choice);
// The choice of `DEVICE[,OPTION]...`, checked as a capture device needs it; throws AudioOpenError.
AudioChoice alsaDeviceChoice(const std::string& text);
// A receiver listening to a sound file or standard input, from `FILE[,OPTION]...`; throws AudioOpenError.
std::unique_ptr<PortReader> openAudioFile(const std::string& text,
                                          StandardInput input = StandardInput::Keyboard);
// A receiver listening to an ALSA capture device, from `DEVICE[,OPTION]...`; throws AudioOpenError.
std::unique_ptr<PortReader> openAlsaDevice(const std::string& text);

}  // namespace tonalog
