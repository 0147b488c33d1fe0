// How well the receiver's detectors hear DTMF, line condition by condition.
//
// Each condition is a generated dialling (160 random keys, or minutes of
// speech-like or music-like sound for talk-off) run offline, faster than real
// time, through each detector. Some go through a telephone channel first: a
// G.711 mu-law round trip, or a 300-3400 Hz band-pass. Talk-off also comes
// from speech synthesised by espeak-ng in several languages and voices, at
// three levels; where espeak-ng is not installed that condition is left out
// with a message. The keys heard are aligned with the keys sent
// (fewest edits): a key in both is correct, a key in place of another is
// wrong, a key sent and not heard is missed, a key heard and not sent is
// extra. Conditions the card must refuse (20 ms tones, 3.5% deviation) are
// passed when every tone is missed. Speed is seconds of audio per second of
// processor time. Where multimon-ng is installed it hears the same audio
// (through sox from the WAV file where sox is installed, else as raw samples
// at its own 22050 Hz) and its row is printed beside ours.
//
// Our detectors run with their default settings; --dialtone-filter on|off
// sets their dial-tone filter for every condition instead.
//
//   tonalog_accuracy_bench [--keep DIR] [--dialtone-filter on|off]
//     DIR keeps each condition's WAV file
#include <sys/resource.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "DtmfSignal.h"
#include "decoder/AudioFileSource.h"
#include "decoder/AudioOpen.h"
#include "decoder/DtmfDetector.h"

namespace {

using namespace tonalog;
using namespace tonalog::dtmfsignal;

enum class Expect { Accept, Reject, Silence };

struct Condition {
  std::string name;
  Expect expect;
  std::vector<float> samples;
  std::string sent;
};

struct Score {
  int correct = 0;
  int wrong = 0;
  int missed = 0;
  int extra = 0;
};

struct Row {
  std::string detector;
  Score score;
  double speed = 0;  // seconds of audio per CPU second
};

constexpr int kKeysPerCondition = 160;

// `count` keys drawn from all sixteen.
std::string randomKeys(int count, std::uint64_t seed) {
  Random random(seed);
  std::string keys;
  for (int i = 0; i < count; ++i) keys += random.pick("0123456789ABCD*#");
  return keys;
}

// What a telephone channel does to a condition's sound after the line.
enum Channel : unsigned { kDirect = 0, kMuLaw = 1, kBand = 2 };

// `samples` through `channel`: band-limited first, then coded, as a line card would.
std::vector<float> throughChannel(std::vector<float> samples, unsigned channel) {
  if ((channel & kBand) != 0) telephoneBand(samples);
  if ((channel & kMuLaw) != 0) muLawRoundTrip(samples);
  return samples;
}

// A dialling condition: every tone a copy of `pattern`, with `deviation` given
// a random sign per tone, on `line`, through `channel`.
Condition dialling(const std::string& name, Expect expect, KeyPress pattern, LineConditions line,
                   double deviation = 0, unsigned channel = kDirect) {
  const std::string keys = randomKeys(kKeysPerCondition, line.seed);
  std::vector<KeyPress> tones = tonesForKeys(keys, pattern);
  Random signs(line.seed + 1000);
  for (KeyPress& tone : tones) {
    tone.lowDeviation = signs.uniform() < 0.5 ? -deviation : deviation;
    tone.highDeviation = signs.uniform() < 0.5 ? -deviation : deviation;
  }
  return {name, expect, throughChannel(makeDialling(tones, line).samples, channel), keys};
}

// Talk-off material: `minutes` one-minute pieces of `make`, at -25, -12 and -3 dBm0 in turn,
// each with its own seed from `firstSeed` (seeds the detector's settings were not chosen on).
Condition talkOff(const std::string& name, std::vector<float> (*make)(double, double, std::uint64_t),
                  int minutes, std::uint64_t firstSeed) {
  Condition condition{name, Expect::Silence, {}, ""};
  const double levels[] = {-25, -12, -3};
  for (int i = 0; i < minutes; ++i) {
    const std::vector<float> piece = make(60, levels[i % 3], firstSeed + static_cast<std::uint64_t>(i));
    condition.samples.insert(condition.samples.end(), piece.begin(), piece.end());
  }
  return condition;
}

// The conditions of the table.
std::vector<Condition> conditions() {
  std::vector<Condition> all;
  const KeyPress nominal;  // 80 ms on, 80 ms off, -10 dBm0
  LineConditions line;
  all.push_back(dialling("nominal 80/80 ms", Expect::Accept, nominal, line));
  KeyPress brisk = nominal;
  brisk.onMs = 40;
  brisk.offMs = 40;
  line.seed = 2;
  all.push_back(dialling("tones 40 ms, pauses 40 ms", Expect::Accept, brisk, line));
  KeyPress shortTone = nominal;
  shortTone.onMs = 20;
  line.seed = 3;
  all.push_back(dialling("tones 20 ms", Expect::Reject, shortTone, line));
  KeyPress broken = nominal;
  broken.dropouts = {{35, 10}};
  line.seed = 4;
  all.push_back(dialling("dropout 10 ms in each tone", Expect::Accept, broken, line));
  line.seed = 5;
  all.push_back(dialling("deviation 1.5%", Expect::Accept, nominal, line, 0.015));
  line.seed = 6;
  all.push_back(dialling("deviation 3.5%", Expect::Reject, nominal, line, 0.035));
  KeyPress twisted = nominal;
  twisted.twistDb = 8;
  line.seed = 7;
  all.push_back(dialling("twist +8 dB (high louder)", Expect::Accept, twisted, line));
  twisted.twistDb = -8;
  line.seed = 8;
  all.push_back(dialling("twist -8 dB (low louder)", Expect::Accept, twisted, line));
  KeyPress quiet = nominal;
  quiet.levelDbm0 = -29;
  line.seed = 9;
  all.push_back(dialling("level -29 dBm0 per tone", Expect::Accept, quiet, line));
  line.seed = 10;
  line.noiseDbm0 = noiseForSnr(nominal.levelDbm0, 0, 12);
  all.push_back(dialling("white noise, SNR 12 dB", Expect::Accept, nominal, line));
  KeyPress hard = brisk;
  hard.levelDbm0 = -20;
  for (double twist : {-8.0, 8.0}) {
    hard.twistDb = twist;
    line.seed = twist < 0 ? 11 : 111;
    line.noiseDbm0 = noiseForSnr(hard.levelDbm0, hard.twistDb, 12);
    all.push_back(dialling(std::string("all: 40/40 1.5% ") + (twist < 0 ? "-8" : "+8") + " dB SNR 12",
                           Expect::Accept, hard, line, 0.015));
  }
  line = LineConditions{};
  line.seed = 12;
  line.dialToneDbm0 = -13;
  all.push_back(dialling("dial tone -13 dBm0", Expect::Accept, nominal, line));
  line.seed = 13;
  line.dialToneDbm0 = -30;
  KeyPress weak = nominal;
  weak.levelDbm0 = -25;
  all.push_back(dialling("dial tone -30, keys -25 dBm0", Expect::Accept, weak, line));
  line = LineConditions{};
  line.seed = 14;
  all.push_back(dialling("mu-law: nominal", Expect::Accept, nominal, line, 0, kMuLaw));
  line.seed = 15;
  all.push_back(dialling("mu-law: level -29 dBm0", Expect::Accept, quiet, line, 0, kMuLaw));
  line.seed = 16;
  twisted.twistDb = 8;
  all.push_back(dialling("mu-law: twist +8 dB", Expect::Accept, twisted, line, 0, kMuLaw));
  line.seed = 17;
  all.push_back(dialling("300-3400 Hz: nominal", Expect::Accept, nominal, line, 0, kBand));
  line.seed = 18;
  all.push_back(dialling("300-3400 Hz: 40/40 ms 1.5%", Expect::Accept, brisk, line, 0.015, kBand));
  line.seed = 19;
  line.noiseDbm0 = noiseForSnr(quiet.levelDbm0, 0, 20);
  all.push_back(dialling("both: -29 dBm0 SNR 20", Expect::Accept, quiet, line, 0, kBand | kMuLaw));
  all.push_back(talkOff("talk-off: speech-like 12 min", makeSpeechLike, 12, 500));
  all.push_back(talkOff("talk-off: music-like 12 min", makeMusicLike, 12, 600));
  return all;
}

// A language's text and the espeak-ng voices that read it.
struct Reading {
  const char* language;
  std::vector<const char*> voices;  // espeak-ng voice names, with variants after a +
  const char* text;
};

// Texts with numbers, dates and long vowels in them, read in several voices.
const Reading kReadings[] = {
    {"en",
     {"en-us", "en-us+f3", "en+m3"},
     "Hello, this is the line maintenance office. Please call us back on five five five, "
     "zero one nine eight, extension four hundred and twelve, any time before nine in the evening. "
     "The meeting moved to Tuesday the twenty-third of October at half past three. Oh, and bring "
     "the blue folder, the one with the seven orange labels. Thank you, goodbye."},
    {"de",
     {"de", "de+f4"},
     "Guten Morgen, hier spricht die Telefonzentrale. Ihre neue Nummer lautet null acht neun, "
     "drei vier fünf sechs, sieben acht. Der Termin am Mittwoch um halb zehn fällt leider aus. "
     "Bitte rufen Sie uns zurück, sobald Sie wieder im Büro sind. Vielen Dank und auf Wiederhören."},
    {"fr",
     {"fr-fr", "fr-fr+f2"},
     "Bonjour, ici le service client. Votre dossier numéro quatre-vingt-dix-sept, trois cent "
     "soixante-deux est prêt. Vous pouvez nous joindre au zéro un, quarante-cinq, soixante-sept, "
     "quatre-vingt-neuf, du lundi au vendredi. Merci et bonne journée."},
    {"es",
     {"es", "es+f3"},
     "Buenas tardes, le llamamos del centro de atención. Su número de pedido es el nueve cuatro "
     "siete, dos uno ocho. La entrega será el jueves entre las diez y las doce. Si tiene alguna "
     "pregunta, marque el cero, y un agente le atenderá. Muchas gracias."},
    {"it",
     {"it", "it+m2"},
     "Buongiorno, questo è un messaggio automatico. Il suo appuntamento è confermato per venerdì "
     "alle undici e trenta. Per modificarlo, chiami il numero zero sei, quattro otto, "
     "cinque due, sette uno. Arrivederci e buona giornata."},
};

// `path`, a sound file, as samples at 8000 a second.
std::vector<float> readSound(const std::string& path) {
  AudioFileSource source(path);
  std::vector<float> samples;
  std::vector<float> block(1024);
  while (!source.finished()) {
    const AudioRead got = source.read(block);
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.count));
    if (got.lost) break;
  }
  return samples;
}

// Talk-off on speech synthesised by espeak-ng: every text in each of its
// voices, at normal and at slow speed, at -25, -12 and -3 dBm0, through
// `channel`; nothing when espeak-ng cannot be run.
std::optional<Condition> speechTalkOff(const std::string& name, const std::string& folder, unsigned channel) {
  Condition condition{name, Expect::Silence, {}, ""};
  const std::string wav = folder + "/speech.wav";
  for (const Reading& reading : kReadings) {
    for (const char* voice : reading.voices) {
      for (const char* speed : {"160", "110"}) {
        const std::string command = std::string("espeak-ng -v ") + voice + " -s " + speed + " -w " + wav +
                                    " \"" + reading.text + "\" >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        const std::vector<float> spoken = readSound(wav);
        for (double level : {-25.0, -12.0, -3.0}) {
          std::vector<float> piece = spoken;
          normalise(piece, level);
          piece = throughChannel(std::move(piece), channel);
          condition.samples.insert(condition.samples.end(), piece.begin(), piece.end());
          condition.samples.insert(condition.samples.end(), kSampleRate / 2, 0.0f);
        }
      }
    }
  }
  return condition;
}

// Aligns `heard` with `sent` by fewest edits and counts each kind.
Score align(const std::string& sent, const std::string& heard) {
  const std::size_t n = sent.size();
  const std::size_t m = heard.size();
  std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) cost[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) cost[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int diagonal = cost[i - 1][j - 1] + (sent[i - 1] == heard[j - 1] ? 0 : 1);
      cost[i][j] = std::min({diagonal, cost[i - 1][j] + 1, cost[i][j - 1] + 1});
    }
  }
  Score score;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (sent[i - 1] == heard[j - 1] ? 0 : 1)) {
      (sent[i - 1] == heard[j - 1] ? score.correct : score.wrong)++;
      --i;
      --j;
    } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
      ++score.missed;
      --i;
    } else {
      ++score.extra;
      --j;
    }
  }
  return score;
}

// Processor time used by this process so far, in seconds.
double processSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Processor time used by finished children so far, in seconds.
double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs one of our detectors over a condition, in 10 ms blocks as the receiver does,
// with `dialToneFilter` or else the default.
Row runDetector(const Condition& condition, DtmfDetectorKind kind, std::optional<bool> dialToneFilter) {
  DtmfSettings settings;
  settings.kind = kind;
  settings.dialToneFilter = dialToneFilter.value_or(settings.dialToneFilter);
  std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(settings);
  std::vector<DtmfEvent> changes;
  const double start = processSeconds();
  const std::span<const float> all(condition.samples);
  for (std::size_t at = 0; at < all.size(); at += 80)
    detector->process(all.subspan(at, std::min<std::size_t>(80, all.size() - at)), changes);
  const double used = processSeconds() - start;
  std::string heard;
  for (const DtmfEvent& change : changes) {
    if (change.kind == DtmfEvent::Kind::ToneOn) heard += change.key;
  }
  const double audio = static_cast<double>(condition.samples.size()) / kSampleRate;
  return {dtmfDetectorName(kind), align(condition.sent, heard), used > 0 ? audio / used : 0};
}

// Whether a program is on the PATH.
bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes raw native 16-bit samples at 22050 Hz, multimon-ng's own input.
void writeRaw22050(const std::string& path, const std::vector<float>& samples) {
  const std::vector<float> converted = resampled(samples, 22050);
  std::vector<std::int16_t> pcm;
  pcm.reserve(converted.size());
  for (float s : converted)
    pcm.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// Runs multimon-ng over a condition written to `folder`; nothing when it cannot run.
std::optional<Row> runMultimon(const Condition& condition, const std::string& folder, bool withSox) {
  const std::string wav = folder + "/condition.wav";
  writeWav(wav, condition.samples);
  std::string command = "multimon-ng -q -a DTMF -t wav " + wav + " 2>/dev/null";
  if (!withSox) {
    writeRaw22050(folder + "/condition.raw", condition.samples);
    command = "multimon-ng -q -a DTMF -t raw " + folder + "/condition.raw 2>/dev/null";
  }
  const double start = childSeconds();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string heard;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.rfind("DTMF: ", 0) == 0 && text.size() > 6) heard += text[6];
  }
  if (pclose(pipe) != 0) return std::nullopt;
  const double used = childSeconds() - start;
  const double audio = static_cast<double>(condition.samples.size()) / kSampleRate;
  return Row{withSox ? "multimon-ng" : "multimon-ng (raw)", align(condition.sent, heard),
             used > 0 ? audio / used : 0};
}

// Whether a row meets the condition's expectation.
bool meets(const Condition& condition, const Score& score) {
  const int sent = static_cast<int>(condition.sent.size());
  switch (condition.expect) {
    case Expect::Accept: return score.correct == sent && score.wrong == 0 && score.extra == 0;
    case Expect::Reject: return score.missed == sent && score.extra == 0;
    case Expect::Silence: return score.extra == 0;
  }
  return false;
}

// Prints one row of the table.
void printRow(const Condition& condition, const Row& row, bool first) {
  static const char* kExpect[] = {"accept", "reject", "none"};
  std::cout << std::left << std::setw(34) << (first ? condition.name : "") << std::setw(8)
            << (first ? kExpect[static_cast<int>(condition.expect)] : "") << std::setw(19) << row.detector
            << std::right << std::setw(5) << condition.sent.size() << std::setw(8) << row.score.correct
            << std::setw(6) << row.score.wrong << std::setw(7) << row.score.missed << std::setw(6)
            << row.score.extra << std::setw(9) << std::fixed << std::setprecision(0) << row.speed << "  "
            << (meets(condition, row.score) ? "ok" : "FAIL") << "\n";
}

// The cost of one register read when nothing is queued, as every polling pass pays it,
// with the listening thread running beside it.
void printReadCost(const std::string& folder) {
  writeWav(folder + "/silence.wav", std::vector<float>(kSampleRate, 0.0f));
  const std::unique_ptr<PortReader> receiver = openAudioFile(folder + "/silence.wav");
  receiver->acquire(889);
  constexpr long kReads = 50000000;
  unsigned long sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kReads; ++i) sum += receiver->readPortByte(889);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  std::cout << "register read, nothing queued: " << std::setprecision(1) << spent.count() / kReads << " ns"
            << (sum == 128ul * kReads ? "" : " (unexpected values)") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> keep;
  std::optional<bool> dialToneFilter;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--keep")
      keep = value;
    else if (option == "--dialtone-filter" && (value == "on" || value == "off"))
      dialToneFilter = value == "on";
    else {
      std::cerr << "usage: tonalog_accuracy_bench [--keep DIR] [--dialtone-filter on|off]\n";
      return 2;
    }
  }
  const bool multimon = installed("multimon-ng");
  const bool sox = installed("sox");
  char pattern[] = "/tmp/tonalog-accuracy-XXXXXX";
  const std::string folder = keep ? *keep : (mkdtemp(pattern) != nullptr ? pattern : "/tmp");
  std::filesystem::create_directories(folder);
  std::cout << std::left << std::setw(34) << "condition" << std::setw(8) << "expect" << std::setw(19)
            << "detector" << std::right << std::setw(5) << "sent" << std::setw(8) << "correct" << std::setw(6)
            << "wrong" << std::setw(7) << "missed" << std::setw(6) << "extra" << std::setw(9) << "audio/s"
            << "\n";
  std::vector<Condition> all = conditions();
  const bool espeak = installed("espeak-ng");
  if (espeak) {
    for (const auto& [name, channel] :
         {std::pair<const char*, unsigned>{"talk-off: espeak-ng speech", kDirect},
          {"talk-off: espeak-ng, both", kBand | kMuLaw}}) {
      if (std::optional<Condition> speech = speechTalkOff(name, folder, channel))
        all.push_back(std::move(*speech));
    }
  }
  int number = 0;
  for (Condition& condition : all) {
    if (condition.expect == Expect::Silence) {
      const int minutes =
          static_cast<int>(std::lround(static_cast<double>(condition.samples.size()) / (60.0 * kSampleRate)));
      if (condition.name.find(" min") == std::string::npos)
        condition.name += " " + std::to_string(minutes) + " min";
    }
    printRow(condition, runDetector(condition, DtmfDetectorKind::Goertzel, dialToneFilter), true);
    printRow(condition, runDetector(condition, DtmfDetectorKind::Spandsp, dialToneFilter), false);
    if (multimon) {
      if (const std::optional<Row> row = runMultimon(condition, folder, sox))
        printRow(condition, *row, false);
    }
    if (keep) writeWav(folder + "/condition-" + std::to_string(++number) + ".wav", condition.samples);
  }
  if (!multimon) std::cout << "(multimon-ng is not installed: no row for it)\n";
  if (!espeak) std::cout << "(espeak-ng is not installed: no talk-off on synthesised speech)\n";
  printReadCost(folder);
  if (!keep) std::filesystem::remove_all(folder);
  return 0;
}
