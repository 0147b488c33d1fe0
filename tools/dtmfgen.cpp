// dtmfgen: writes DTMF test audio to a WAV file.
//
// Each CALL argument is one dialled number (dashes and spaces are ignored);
// calls follow each other after --gap milliseconds of line silence. Every
// tone gets the same duration, pause, level, twist, frequency deviation and
// dropouts; the line adds noise at a signal-to-noise ratio and dial tone if
// asked. Talk-off material (speech-like, music-like) can follow the calls.
// The same arguments and seed always write the same file.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DtmfSignal.h"

namespace {

using namespace tonalog::dtmfsignal;

constexpr const char* kUsage =
    "usage: dtmfgen [OPTIONS] -o FILE CALL...\n"
    "  -o FILE            the WAV file to write\n"
    "  --on MS            tone duration (80)\n"
    "  --off MS           pause after each tone (80)\n"
    "  --gap MS           silence between calls (2000)\n"
    "  --lead MS          silence before the first call (500)\n"
    "  --tail MS          silence after the last call (1000)\n"
    "  --level DBM0       low-group tone level (-10)\n"
    "  --twist DB         high-group level minus low-group level (0)\n"
    "  --deviation PCT    frequency error of both tones, in percent (0)\n"
    "  --dropout AT:LEN   a silence of LEN ms at AT ms into every tone (repeatable)\n"
    "  --snr DB           white noise at this ratio to the tones\n"
    "  --dialtone DBM0    350 + 440 Hz at this level per tone, throughout\n"
    "  --speech SECONDS   speech-like sound after the calls\n"
    "  --music SECONDS    music-like sound after the calls\n"
    "  --busy SECONDS     instead of CALLs: a busy line of random calls (5-15 keys, tones\n"
    "                     and pauses of 40-80 ms, -20 to -5 dBm0) at --snr (15) or more\n"
    "  --rate HZ          sample rate of the file (8000)\n"
    "  --channels N       channels of the file, all the same (1)\n"
    "  --lines            each CALL argument is a channel of its own, its calls\n"
    "                     separated by '/' (12/34 is two calls); noise differs\n"
    "  --seed N           seed of the noise and phases (1)\n";

struct Options {
  std::string output;
  std::vector<std::string> calls;
  KeyPress tone;
  double gapMs = 2000;
  double leadMs = 500;
  double tailMs = 1000;
  std::optional<double> snrDb;
  std::optional<double> dialToneDbm0;
  double speechSeconds = 0;
  double musicSeconds = 0;
  double busySeconds = 0;
  int rate = kSampleRate;
  int channels = 1;
  bool lines = false;  // each CALL argument a channel of its own
  std::uint64_t seed = 1;
};

// A number from an option's value; throws std::invalid_argument naming the option.
double number(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::invalid_argument(option + " needs a number, not '" + text + "'");
  return value;
}

// A dropout written AT:LEN.
Dropout dropout(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("--dropout needs AT:LEN, not '" + text + "'");
  return {number("--dropout", text.substr(0, colon)), number("--dropout", text.substr(colon + 1))};
}

// Applies one option with its value to `options`; false when the option is unknown.
bool applyOption(const std::string& name, const std::string& value, Options& options) {
  if (name == "-o")
    options.output = value;
  else if (name == "--on")
    options.tone.onMs = number(name, value);
  else if (name == "--off")
    options.tone.offMs = number(name, value);
  else if (name == "--gap")
    options.gapMs = number(name, value);
  else if (name == "--lead")
    options.leadMs = number(name, value);
  else if (name == "--tail")
    options.tailMs = number(name, value);
  else if (name == "--level")
    options.tone.levelDbm0 = number(name, value);
  else if (name == "--twist")
    options.tone.twistDb = number(name, value);
  else if (name == "--deviation")
    options.tone.lowDeviation = options.tone.highDeviation = number(name, value) / 100;
  else if (name == "--dropout")
    options.tone.dropouts.push_back(dropout(value));
  else if (name == "--snr")
    options.snrDb = number(name, value);
  else if (name == "--dialtone")
    options.dialToneDbm0 = number(name, value);
  else if (name == "--speech")
    options.speechSeconds = number(name, value);
  else if (name == "--music")
    options.musicSeconds = number(name, value);
  else if (name == "--busy")
    options.busySeconds = number(name, value);
  else if (name == "--rate")
    options.rate = static_cast<int>(number(name, value));
  else if (name == "--channels")
    options.channels = static_cast<int>(number(name, value));
  else if (name == "--seed")
    options.seed = static_cast<std::uint64_t>(number(name, value));
  else
    return false;
  return true;
}

// Reads the command line; throws std::invalid_argument on a bad one.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--lines") {
      options.lines = true;
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
      if (i + 1 >= argc) throw std::invalid_argument(argument + " needs a value");
      if (!applyOption(argument, argv[++i], options))
        throw std::invalid_argument("unknown option " + argument);
    } else {
      options.calls.push_back(argument);
    }
  }
  if (options.output.empty()) throw std::invalid_argument("no output file (-o FILE)");
  if (options.calls.empty() && options.speechSeconds <= 0 && options.musicSeconds <= 0 &&
      options.busySeconds <= 0)
    throw std::invalid_argument("nothing to write: give a CALL, --speech, --music or --busy");
  return options;
}

// The tones of all calls, the last tone of each call followed by the gap.
std::vector<KeyPress> dialledTones(const Options& options) {
  std::vector<KeyPress> tones;
  for (const std::string& call : options.calls) {
    for (char key : call) {
      if (key == '-' || key == ' ') continue;
      keyFrequencies(key);  // throws for a character that is no key
      KeyPress tone = options.tone;
      tone.key = key;
      tones.push_back(tone);
    }
    if (!tones.empty()) tones.back().offMs = options.gapMs;
  }
  if (!tones.empty()) tones.back().offMs = options.tailMs;
  return tones;
}

// The whole recording at 8000 Hz.
std::vector<float> render(const Options& options) {
  if (options.busySeconds > 0)
    return makeBusyLine(options.busySeconds, options.snrDb.value_or(15), options.seed).samples;
  const std::vector<KeyPress> tones = dialledTones(options);
  LineConditions line;
  line.leadMs = options.leadMs;
  line.seed = options.seed;
  line.dialToneDbm0 = options.dialToneDbm0;
  if (options.snrDb)
    line.noiseDbm0 = noiseForSnr(options.tone.levelDbm0, options.tone.twistDb, *options.snrDb);
  std::vector<float> samples = makeDialling(tones, line).samples;
  if (options.speechSeconds > 0) {
    const std::vector<float> speech = makeSpeechLike(options.speechSeconds, -15, options.seed);
    samples.insert(samples.end(), speech.begin(), speech.end());
  }
  if (options.musicSeconds > 0) {
    const std::vector<float> music = makeMusicLike(options.musicSeconds, -15, options.seed);
    samples.insert(samples.end(), music.begin(), music.end());
  }
  return samples;
}

// With --lines: each CALL argument rendered as a channel of its own, its calls split at '/'.
std::vector<std::vector<float>> channelsOf(const Options& options) {
  std::vector<std::vector<float>> channels;
  for (std::size_t c = 0; c < options.calls.size(); ++c) {
    Options channel = options;
    channel.calls.clear();
    const std::string& calls = options.calls[c];
    for (std::size_t from = 0; from <= calls.size();) {
      const std::size_t slash = std::min(calls.find('/', from), calls.size());
      channel.calls.push_back(calls.substr(from, slash - from));
      from = slash + 1;
    }
    channel.seed = options.seed + c;
    channels.push_back(resampled(render(channel), options.rate));
  }
  return channels;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    if (options.lines) {
      writeWavChannels(options.output, channelsOf(options), options.rate);
    } else {
      writeWav(options.output, resampled(render(options), options.rate), options.rate, options.channels);
    }
  } catch (const std::invalid_argument& error) {
    std::cerr << "dtmfgen: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "dtmfgen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
