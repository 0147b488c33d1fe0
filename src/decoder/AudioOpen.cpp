/*
 * Turns a receiver description `NAME[,OPTION]...` into an AudioChoice and opens a receiver on it.
 * parseAudioChoice takes comma-separated parts off the end with applyOption until one is not an
 * option. It collects the headerless-form values in ReadOptions, and settleRawForm then checks
 * them against each other and builds the raw form. The file and device choice functions add their
 * own checks. The open functions wrap the resulting source in an AudioReceiver with one detector
 * for each line. Every refusal is an AudioOpenError.
 */
#include "decoder/AudioOpen.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "base/MessageText.h"
#include "decoder/AudioAlsaSource.h"
#include "decoder/AudioClock.h"
#include "decoder/AudioReceiver.h"

namespace tonalog {

namespace {

// Shown in the message for an unknown option, so it must list every option applyOption accepts.
constexpr const char* kOptionList =
    "dialtone, nodialtone, detector=goertzel|spandsp, channel=N, lines, raw, rate=HZ, "
    "format=s16le|s8|u8|f32le, "
    "channels=N";

constexpr int kMostChannels = kMostAudioChannels;
// The upper bound wholeValue enforces for rate=.
constexpr int kHighestRate = 768000;

// The options as read, before they are checked against each other.
struct ReadOptions {
  bool raw = false;
  std::optional<int> rate;
  std::optional<RawSampleFormat> format;
  std::optional<int> channels;
};

struct SampleFormatName {
  const char* name;
  RawSampleFormat format;
};

// sampleFormat searches this table for an exact match of the value.
constexpr SampleFormatName kSampleFormats[] = {
    {"s16le", RawSampleFormat::S16LE},
    {"s8", RawSampleFormat::S8},
    {"u8", RawSampleFormat::U8},
    {"f32le", RawSampleFormat::F32LE},
};

[[noreturn]] void badValue(const std::string& option, const std::string& use) {
  throw AudioOpenError("bad value in option '" + MessageText::escaped(option) + "': " + use);
}

// A whole number from 1 to `most` written as the option's value.
int wholeValue(const std::string& option, const std::string& value, int most, const std::string& use) {
  int number = 0;
  // from_chars takes no sign or spaces, so "rate=+5" and "rate= 5" are refused, "rate=12x" fails
  // the end check, and "rate=0" fails the lower bound.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < 1 ||
      number > most) {
    badValue(option, use);
  }
  return number;
}

RawSampleFormat sampleFormat(const std::string& option, const std::string& value) {
  for (const SampleFormatName& f : kSampleFormats) {
    if (value == f.name) return f.format;
  }
  // badValue never returns, so no value follows.
  badValue(option, "use s16le, s8, u8 or f32le");
}

DtmfDetectorKind detectorKind(const std::string& option, const std::string& value) {
  if (value == "goertzel") return DtmfDetectorKind::Goertzel;
  if (value == "spandsp") return DtmfDetectorKind::Spandsp;
  badValue(option, "use detector=goertzel or detector=spandsp");
}

// Applies `option` to `choice`; false when it is no option. A known option with a bad value is refused.
bool applyOption(const std::string& option, AudioChoice& choice, ReadOptions& read) {
  const std::size_t equals = option.find('=');
  // Without '=' the key is the whole part and the value is empty; "rate=" has a value, an empty
  // one, which wholeValue refuses.
  const std::string key = option.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
  const bool hasValue = equals != std::string::npos;
  // These four flags refuse any value, so "lines=1" is an error rather than part of the name.
  if (key == "dialtone" || key == "nodialtone" || key == "raw" || key == "lines") {
    if (hasValue) badValue(option, key + " takes no value");
    if (key == "raw")
      read.raw = true;
    else if (key == "lines")
      choice.form.lines = true;
    else
      choice.settings.dialToneFilter = key == "dialtone";
  } else if (!hasValue) {
    // Any other bare word ends the scan: for "hw:1,0" the part "0" is no option, so the name stays
    // "hw:1,0".
    return false;
  } else if (key == "detector") {
    choice.settings.kind = detectorKind(option, value);
  } else if (key == "channel") {
    choice.form.channel =
        wholeValue(option, value, kMostChannels, "use a channel number from 1 (1 is the left channel)");
  } else if (key == "rate") {
    read.rate = wholeValue(option, value, kHighestRate, "use samples a second, e.g. rate=22050");
  } else if (key == "format") {
    read.format = sampleFormat(option, value);
  } else if (key == "channels") {
    read.channels = wholeValue(option, value, kMostChannels, "use the number of channels, e.g. channels=2");
  } else {
    // An unknown key with a value also ends the scan, so that part stays in the name.
    return false;
  }
  return true;
}

// Makes the headerless form from the options that describe it, or refuses an incomplete one.
void settleRawForm(const ReadOptions& read, AudioChoice& choice) {
  // Checked whether or not the audio is raw.
  if (choice.form.lines && choice.form.channel > 0)
    throw AudioOpenError(
        "options lines and channel= exclude each other: lines hears every channel as a line");
  if (!read.raw) {
    // Without raw, these options have nothing to describe.
    if (read.rate || read.format || read.channels) {
      throw AudioOpenError(
          "options rate=, format= and channels= describe headerless audio: add the option raw");
    }
    return;
  }
  if (!read.rate) throw AudioOpenError("option raw needs the rate of the audio, e.g. raw,rate=22050");
  RawAudioForm form;
  form.rate = *read.rate;
  // The format defaults to s16le and the channel count to 1.
  form.format = read.format.value_or(RawSampleFormat::S16LE);
  form.channels = read.channels.value_or(1);
  // With raw, the channel count is known here, so a channel beyond it is refused before anything
  // is opened.
  if (choice.form.channel > form.channels) {
    throw AudioOpenError("option channel=" + std::to_string(choice.form.channel) + " names no channel of " +
                         std::to_string(form.channels) + " (channels=" + std::to_string(form.channels) + ")");
  }
  choice.form.raw = form;
}

// The last comma-separated part of `name`.
std::string lastPart(const std::string& name) { return name.substr(name.rfind(',') + 1); }

// A receiver on `source` with the detector of `settings`, in real time.
std::unique_ptr<PortReader> receiverOn(std::unique_ptr<AudioSource> source, const DtmfSettings& settings) {
  std::vector<std::unique_ptr<DtmfDetector>> detectors;
  // One detector for each line of the source, because AudioPump needs one Line for each.
  for (std::size_t l = 0; l < source->lineCount(); ++l) detectors.push_back(makeDtmfDetector(settings));
  return std::make_unique<AudioReceiver>(std::move(source), std::move(detectors),
                                         std::make_unique<SteadyAudioClock>());
}

}  // namespace

AudioChoice parseAudioChoice(const std::string& text) {
  AudioChoice choice{text, DtmfSettings{}, AudioForm{}};
  ReadOptions read;
  // Each pass searches the name as shortened so far. "a.wav,channel=2,nodialtone" applies
  // nodialtone and then channel=2, leaving "a.wav".
  for (std::size_t comma = choice.name.rfind(','); comma != std::string::npos;
       comma = choice.name.rfind(',')) {
    if (!applyOption(choice.name.substr(comma + 1), choice, read)) break;
    choice.name.erase(comma);
  }
  settleRawForm(read, choice);
  return choice;
}

AudioChoice audioFileChoice(const std::string& text, StandardInput input) {
  AudioChoice choice = parseAudioChoice(text);
  // For example, the text ",raw" leaves an empty name.
  if (choice.name.empty()) throw AudioOpenError("audio: needs a file name, or - for standard input");
  std::error_code ignored;
  // A comma left in the name means the scan stopped at an unknown part, unless the whole text is
  // an existing file name such as "a,b.wav". The error_code overload keeps exists from throwing.
  if (choice.name.find(',') != std::string::npos && !std::filesystem::exists(choice.name, ignored)) {
    throw AudioOpenError("unknown option '" + MessageText::escaped(lastPart(choice.name)) +
                         "' (options: " + kOptionList + ")");
  }
  // The dialogue reads the keyboard from standard input, so the audio cannot read it too.
  if (choice.name == AudioFileSource::kStandardInput && input == StandardInput::Keyboard) {
    throw AudioOpenError(
        "audio:- reads standard input, which the keyboard needs in a run with the dialogue; "
        "use it with --unattended");
  }
  return choice;
}

std::unique_ptr<PortReader> openAudioFile(const std::string& text, StandardInput input) {
  const AudioChoice choice = audioFileChoice(text, input);
  // The source keeps its default BreakEndsWait.
  return receiverOn(std::make_unique<AudioFileSource>(choice.name, choice.form), choice.settings);
}

std::string lineLabel(const AudioChoice& choice) {
  // Mixed channels are one line, labelled "1".
  return choice.form.channel > 0 ? std::to_string(choice.form.channel) : "1";
}

AudioChoice alsaDeviceChoice(const std::string& text) {
  AudioChoice choice = parseAudioChoice(text);
  if (choice.name.empty()) throw AudioOpenError("alsa: needs a device name (e.g. default or hw:1,0)");
  // Only the raw form is refused; channel= and lines still apply to a device.
  if (choice.form.raw)
    throw AudioOpenError("option raw is for audio:, not alsa: (a device tells its own form)");
  return choice;
}

std::unique_ptr<PortReader> openAlsaDevice(const std::string& text) {
  const AudioChoice choice = alsaDeviceChoice(text);
  return receiverOn(std::make_unique<AudioAlsaSource>(choice.name, choice.form), choice.settings);
}

}  // namespace tonalog
