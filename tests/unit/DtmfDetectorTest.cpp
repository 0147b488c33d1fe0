// The detectors against the card's figures, on generated dialling: what is
// accepted and refused, one key per tone, and when a tone's start and end
// are reported.
#include "decoder/DtmfDetector.h"

#include <gtest/gtest.h>

#include <thread>

#include "DtmfSignal.h"
#include "decoder/DtmfGoertzelDetector.h"

namespace tonalog {
namespace {

using namespace dtmfsignal;

const std::string kAllKeys = "123A456B789C*0#D";

// The keys a detector hears in `samples`, fed in 10 ms blocks as the receiver feeds it.
std::string keysHeard(const std::vector<float>& samples, const DtmfSettings& settings) {
  const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(settings);
  std::vector<DtmfEvent> changes;
  const std::span<const float> all(samples);
  for (std::size_t at = 0; at < all.size(); at += 80)
    detector->process(all.subspan(at, std::min<std::size_t>(80, all.size() - at)), changes);
  std::string keys;
  for (const DtmfEvent& change : changes) {
    if (change.kind == DtmfEvent::Kind::ToneOn) keys += change.key;
  }
  return keys;
}

struct Case {
  const char* name;
  KeyPress tone;
  LineConditions line;
  bool dialToneFilter;
  bool accepted;  // every key heard once, or none at all
};

// Tone settings from the nominal 80 ms at -10 dBm0, changed by `change`.
template <typename Change>
KeyPress tone(Change change) {
  KeyPress press;
  change(press);
  return press;
}

// Line settings from a silent line, changed by `change`.
template <typename Change>
LineConditions line(Change change) {
  LineConditions conditions;
  change(conditions);
  return conditions;
}

const KeyPress kNominal{};
const LineConditions kQuiet{};

const Case kCases[] = {
    {"nominal 80 ms at -10 dBm0", kNominal, kQuiet, false, true},
    {"tones of 40 ms with pauses of 40 ms", tone([](KeyPress& t) {
       t.onMs = 40;
       t.offMs = 40;
     }),
     kQuiet, false, true},
    {"tones of 20 ms", tone([](KeyPress& t) { t.onMs = 20; }), kQuiet, false, false},
    {"a 10 ms dropout in each tone", tone([](KeyPress& t) {
       t.dropouts = {{35, 10}};
     }),
     kQuiet, false, true},
    {"both tones 1.5% high", tone([](KeyPress& t) { t.lowDeviation = t.highDeviation = 0.015; }), kQuiet,
     false, true},
    {"both tones 1.5% low", tone([](KeyPress& t) { t.lowDeviation = t.highDeviation = -0.015; }), kQuiet,
     false, true},
    {"low tone 3.5% high", tone([](KeyPress& t) { t.lowDeviation = 0.035; }), kQuiet, false, false},
    {"high tone 3.5% low", tone([](KeyPress& t) { t.highDeviation = -0.035; }), kQuiet, false, false},
    {"high group 8 dB louder", tone([](KeyPress& t) { t.twistDb = 8; }), kQuiet, false, true},
    {"low group 8 dB louder", tone([](KeyPress& t) { t.twistDb = -8; }), kQuiet, false, true},
    {"-29 dBm0 per tone", tone([](KeyPress& t) { t.levelDbm0 = -29; }), kQuiet, false, true},
    {"white noise at 12 dB SNR", kNominal,
     line([](LineConditions& l) { l.noiseDbm0 = noiseForSnr(-10, 0, 12); }), false, true},
    {"dial tone, filtered", kNominal, line([](LineConditions& l) { l.dialToneDbm0 = -13; }), true, true},
};

TEST(DtmfDetector, AcceptsAndRefusesAsTheCardDoes) {
  for (const Case& c : kCases) {
    LineConditions conditions = c.line;
    conditions.seed = 7;
    const Signal signal = makeDialling(tonesForKeys(kAllKeys, c.tone), conditions);
    DtmfSettings settings;
    settings.dialToneFilter = c.dialToneFilter;
    EXPECT_EQ(keysHeard(signal.samples, settings), c.accepted ? kAllKeys : "") << c.name;
  }
}

TEST(DtmfDetector, HearsNoKeyInSpeechOrMusic) {
  for (std::uint64_t seed : {1, 2}) {
    EXPECT_EQ(keysHeard(makeSpeechLike(10, -12, seed), {}), "") << "speech-like, seed " << seed;
    EXPECT_EQ(keysHeard(makeMusicLike(10, -12, seed), {}), "") << "music-like, seed " << seed;
  }
}

TEST(DtmfDetector, WithoutItsFilterDialToneHidesTheKeys) {
  LineConditions conditions;
  conditions.dialToneDbm0 = -5;
  const Signal signal = makeDialling(tonesForKeys("159", KeyPress{}), conditions);
  DtmfSettings unfiltered;
  unfiltered.dialToneFilter = false;
  EXPECT_EQ(keysHeard(signal.samples, unfiltered), "");
  DtmfSettings filtered;
  filtered.dialToneFilter = true;
  EXPECT_EQ(keysHeard(signal.samples, filtered), "159");
}

TEST(DtmfDetector, ReportsEachToneOnceWithinItsGuardTimes) {
  for (DtmfDetectorKind kind : {DtmfDetectorKind::Goertzel, DtmfDetectorKind::Spandsp}) {
    const Signal signal = makeDialling(tonesForKeys(kAllKeys, KeyPress{}), LineConditions{});
    DtmfSettings settings;
    settings.kind = kind;
    const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(settings);
    std::vector<DtmfEvent> changes;
    detector->process(signal.samples, changes);
    ASSERT_EQ(changes.size(), 2 * signal.tones.size()) << dtmfDetectorName(kind);
    for (std::size_t i = 0; i < signal.tones.size(); ++i) {
      const TonePlacement& sent = signal.tones[i];
      const DtmfEvent& on = changes[2 * i];
      const DtmfEvent& off = changes[2 * i + 1];
      EXPECT_EQ(on.kind, DtmfEvent::Kind::ToneOn);
      EXPECT_EQ(on.key, sent.key) << dtmfDetectorName(kind);
      EXPECT_EQ(off.kind, DtmfEvent::Kind::ToneOff);
      // Started no sooner than 20 ms into the tone (the shortest tone refused) and
      // no later than 40 ms (the shortest accepted); ended within 60 ms of its end.
      EXPECT_GE(on.sample, sent.startSample + 160) << dtmfDetectorName(kind) << " tone " << i;
      EXPECT_LE(on.sample, sent.startSample + 320) << dtmfDetectorName(kind) << " tone " << i;
      EXPECT_GE(off.sample, sent.endSample) << dtmfDetectorName(kind) << " tone " << i;
      EXPECT_LE(off.sample, sent.endSample + 480) << dtmfDetectorName(kind) << " tone " << i;
    }
  }
}

TEST(DtmfDetector, BlocksOfAnyLengthGiveTheSameChanges) {
  const Signal signal = makeDialling(tonesForKeys("*0#", KeyPress{}), LineConditions{});
  for (DtmfDetectorKind kind : {DtmfDetectorKind::Goertzel, DtmfDetectorKind::Spandsp}) {
    DtmfSettings settings;
    settings.kind = kind;
    std::vector<DtmfEvent> whole;
    makeDtmfDetector(settings)->process(signal.samples, whole);
    std::vector<DtmfEvent> pieces;
    const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(settings);
    const std::span<const float> all(signal.samples);
    for (std::size_t at = 0, n = 1; at < all.size(); at += n, n = n % 97 + 13)
      detector->process(all.subspan(at, std::min(n, all.size() - at)), pieces);
    ASSERT_EQ(pieces.size(), whole.size()) << dtmfDetectorName(kind);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieces[i].key, whole[i].key);
      EXPECT_EQ(pieces[i].sample, whole[i].sample) << dtmfDetectorName(kind) << " change " << i;
    }
  }
}

// Detectors made and run on several threads at once (batch decoding runs
// recordings side by side) share only the tables made once for the process,
// and each hears what one alone hears.
TEST(DtmfDetector, DetectorsOnSeveralThreadsHearWhatOneHears) {
  LineConditions line;
  line.dialToneDbm0 = -20;
  line.noiseDbm0 = -40;
  const Signal signal = makeDialling(tonesForKeys(kAllKeys, KeyPress{}), line);
  const std::string alone = keysHeard(signal.samples, {});
  ASSERT_EQ(alone, kAllKeys);
  std::vector<std::string> heard(8);
  std::vector<std::thread> threads;
  for (std::string& keys : heard)
    threads.emplace_back([&signal, &keys] { keys = keysHeard(signal.samples, {}); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& keys : heard) EXPECT_EQ(keys, alone);
}

// Keys at the level floor (-36 dBm0, a little above and below, with twist and
// deviation), between stretches of silence and of noise near the level below
// which a window is passed over as too quiet.
Signal keysAtTheFloor() {
  std::vector<KeyPress> tones;
  const double levels[] = {-35.5, -36, -36.3, -35.8};
  const double twists[] = {0, 1.5, -1.5, 0.5};
  for (std::size_t i = 0; i < kAllKeys.size(); ++i) {
    KeyPress press;
    press.key = kAllKeys[i];
    press.levelDbm0 = levels[i % 4];
    press.twistDb = twists[(i / 4) % 4];
    press.lowDeviation = press.highDeviation = (i % 3 == 0 ? 0.012 : -0.008);
    press.onMs = 40 + 10 * static_cast<double>(i % 4);
    press.offMs = i % 5 == 0 ? 400 : 45;
    tones.push_back(press);
  }
  std::vector<float> samples;
  for (const std::optional<double> noise : {std::optional<double>(), std::optional<double>(-52),
                                            std::optional<double>(-49), std::optional<double>(-56)}) {
    LineConditions line;
    line.leadMs = 300;
    line.noiseDbm0 = noise;
    line.seed = 11;
    const Signal part = makeDialling(tones, line);
    samples.insert(samples.end(), part.samples.begin(), part.samples.end());
  }
  return {samples, {}};
}

// The changes of the receiver's own detector over `samples`, fed in pieces of changing length.
std::vector<DtmfEvent> goertzelChanges(const std::vector<float>& samples, bool dialToneFilter,
                                       DtmfGoertzelDetector::QuietWindows quietWindows,
                                       std::int64_t* passedOver = nullptr) {
  DtmfSettings settings;
  settings.dialToneFilter = dialToneFilter;
  DtmfGoertzelDetector detector(settings, quietWindows);
  std::vector<DtmfEvent> changes;
  const std::span<const float> all(samples);
  for (std::size_t at = 0, n = 5; at < all.size(); at += n, n = n % 151 + 29)
    detector.process(all.subspan(at, std::min(n, all.size() - at)), changes);
  if (passedOver != nullptr) *passedOver = detector.quietWindows();
  return changes;
}

TEST(DtmfDetector, PassingOverQuietWindowsChangesNoDecision) {
  const Signal signal = keysAtTheFloor();
  for (const bool filter : {false, true}) {
    std::int64_t passedOver = 0;
    const std::vector<DtmfEvent> skipping =
        goertzelChanges(signal.samples, filter, DtmfGoertzelDetector::QuietWindows::Skipped, &passedOver);
    const std::vector<DtmfEvent> looking =
        goertzelChanges(signal.samples, filter, DtmfGoertzelDetector::QuietWindows::Looked);
    // The recording tests something: keys are heard, some near the floor are not, and windows are passed
    // over.
    const auto starts = std::count_if(looking.begin(), looking.end(),
                                      [](const DtmfEvent& e) { return e.kind == DtmfEvent::Kind::ToneOn; });
    EXPECT_GT(starts, 8) << "filter " << filter;
    EXPECT_LT(starts, 4 * static_cast<long>(kAllKeys.size())) << "filter " << filter;
    EXPECT_GT(passedOver, 1000) << "filter " << filter;
    ASSERT_EQ(skipping.size(), looking.size()) << "filter " << filter;
    for (std::size_t i = 0; i < looking.size(); ++i) {
      EXPECT_EQ(skipping[i].kind, looking[i].kind) << "filter " << filter << " change " << i;
      EXPECT_EQ(skipping[i].key, looking[i].key) << "filter " << filter << " change " << i;
      EXPECT_EQ(skipping[i].sample, looking[i].sample) << "filter " << filter << " change " << i;
    }
  }
}

}  // namespace
}  // namespace tonalog
