// The decoder loop against a scripted register and keyboard: one key per
// held tone, tagging after exactly `tagDelay` idle passes (the tag test
// before a new key), the record in DTMF.DAT, and any key on the keyboard
// ending decoding at once.
#include "calls/SequenceTagger.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "calls/LogSink.h"
#include "calls/ScreenSink.h"
#include "decoder/ScriptReceiver.h"

namespace tonalog {
namespace {

using testing::FakeKeySource;

class SequenceTaggerTest : public ::testing::Test {
 protected:
  // Runs the decoder on a script until a keyboard key typed `stopAfter` reads from now.
  void decode(const std::string& script, float tagDelay, std::uint64_t stopAfter) {
    ScriptReceiver receiver(ScriptReceiver::parse(script, "test"));
    StatusPoller poller(receiver, 889);
    keys.typeAt(keys.reads + stopAfter, "x");
    SequenceTagger tagger(poller, screen, keyboard, clock, sinks());
    tagger.run(state, tagDelay);
  }
  std::string row(int r) const { return testing::trimmedRow(model, r); }
  std::string log() { return fileSystem.files["/mem/DTMF.DAT"]; }
  // The record of a call of up to 29 keys, stamped by the fixed clock.
  static std::string record(const std::string& keys) {
    return keys + std::string(29 - keys.size(), ' ') + "12:34:56" + std::string(12, ' ') + "12-12-2026\r\n";
  }

  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
  FakeKeySource keys;
  KeyboardInput keyboard{keys, screen, InputMode::Terminal};
  testing::FixedClock clock;
  testing::MemoryFileSystem fileSystem;
  AppendFile files{fileSystem};
  ScreenSink screenLine{screen};
  LogSink logSink{files, CallLog::LogFile{}};
  CallState state;
  // The dialogue's sinks: the screen line, then DTMF.DAT.
  CallSinks sinks() { return {&screenLine, &logSink}; }
};

// Keeps the calls it takes.
class KeptCalls final : public CallSink {
 public:
  void take(const Call& call) override { calls.push_back(call); }
  std::vector<Call> calls;
};

// A clock that moves on a millisecond at every reading of the moment.
class SteppingClock final : public Clock {
 public:
  TimeOfDay timeOfDay() override { return {12, 34, 56, 0}; }
  CalendarDate date() override { return {2026, 12, 12}; }
  Moment now() override { return start + std::chrono::milliseconds(readings++); }
  Moment start{std::chrono::seconds(1'797'078'896)};
  int readings = 0;
};

TEST_F(SequenceTaggerTest, AHeldToneGivesOneKey) {
  decode("idle x5\ntone 7 x500\nidle\n", 0, 1000);
  EXPECT_EQ(row(1), "7");
}

TEST_F(SequenceTaggerTest, TwoTonesWithASingleIdleReadBetweenGiveTwoKeys) {
  decode("tone 4 x3\nidle\ntone 4 x3\nidle\n", 0, 100);
  EXPECT_EQ(row(1), "44");
}

// After a tone's release, each pass adds one idle pass; the pass that reads
// the next tone is pass number (idle reads after the tone). The release wait
// takes the first idle read.
TEST_F(SequenceTaggerTest, ACallIsTaggedInExactlyTheDelayThPass) {
  struct Case {
    int idleReads;  // between the two tones
    std::string expectedLog;
  };
  const Case cases[] = {
      {9, record("56")},                // the next tone comes in pass 9: same call
      {10, record("5") + record("6")},  // pass 10 sees the next tone: tagged first
      {11, record("5") + record("6")},  // tagged in an idle pass
  };
  for (const Case& c : cases) {
    fileSystem.files.clear();
    state = CallState{};
    decode("tone 5\nidle x" + std::to_string(c.idleReads) + "\ntone 6\nidle\n", 10, 200);
    EXPECT_EQ(log(), c.expectedLog) << c.idleReads << " idle reads";
  }
}

TEST_F(SequenceTaggerTest, TaggingWritesTimeAndDateBehindTheNumber) {
  decode("tone 1\nidle x3\ntone 5\nidle x3\ntone 5\nidle\n", 20, 200);
  EXPECT_EQ(row(1), "1-55" + std::string(25, ' ') + "12:34:56" + std::string(12, ' ') + "12-12-2026");
  EXPECT_EQ(screen.cursor(), (CursorPosition{2, 1}));
  EXPECT_EQ(state.callsLogged, 1.0f);
  EXPECT_EQ(state.digitCount, 0.0f);
  EXPECT_EQ(state.sequenceOpen, 0.0f);
  EXPECT_EQ(state.longDistance, 0.0f);
  EXPECT_EQ(state.idleCount, 20.0f);  // kept until the next key
}

TEST_F(SequenceTaggerTest, DelaysThatAreNoReachableWholeNumberNeverTag) {
  for (float delay : {0.0f, -1.0f, 2.5f}) {
    state = CallState{};
    decode("tone 3\nidle x2\ntone 4\nidle\n", delay, 500);
    EXPECT_EQ(state.callsLogged, 0.0f) << delay;
    EXPECT_EQ(state.digitCount, 2.0f) << delay;
  }
  EXPECT_TRUE(fileSystem.files.empty());
}

TEST_F(SequenceTaggerTest, TheIdleCountStopsAt2To24) {
  ScriptReceiver receiver(ScriptReceiver::parse("tone 1\nidle\n", "test"));
  StatusPoller poller(receiver, 889);
  SequenceTagger tagger(poller, screen, keyboard, clock, sinks());
  const float tagDelay = 16777218.0f;  // the first float above 2^24
  for (int pass = 0; pass < (1 << 24) + 10; ++pass) tagger.pollingPass(state, tagDelay);
  EXPECT_EQ(state.idleCount, 16777216.0f);
  EXPECT_EQ(state.callsLogged, 0.0f);
}

TEST_F(SequenceTaggerTest, AKeyWhileACallIsOpenDropsIt) {
  decode("tone 9\nidle\n", 1000, 50);
  EXPECT_EQ(row(1), "9");
  EXPECT_EQ(state.callsLogged, 0.0f);
  EXPECT_TRUE(fileSystem.files.empty());
  EXPECT_EQ(keyboard.pollKey(), "");  // the key was taken from the keyboard
}

TEST_F(SequenceTaggerTest, AKeyWhileAToneIsHeldEndsDecoding) {
  decode("idle x3\ntone 9\n", 1, 50);  // the strobe never returns
  EXPECT_EQ(row(1), "9");
  EXPECT_EQ(keys.reads, 50u);
  EXPECT_EQ(state.callsLogged, 0.0f);
}

TEST_F(SequenceTaggerTest, AHundredAndFirstKeyIsShownButNotKept) {
  std::string script;
  for (int i = 0; i < 101; ++i) script += std::string("tone ") + (i == 100 ? "7" : "8") + "\nidle\n";
  decode(script, 0, 1000);
  EXPECT_EQ(state.digitCount, 100.0f);
  EXPECT_EQ(state.digitSlots[100], "8");
  // Row 1 holds 3 keys, the dash and 76 keys; row 2 the other 21 kept and the 101st.
  EXPECT_EQ(model.rowText(2).substr(0, 23), std::string(21, '8') + "7 ");
}

// A run that ends with a call still open can finish it: tagged like any
// other, on the screen, in the file, in the count, and to the listener; with
// no call open, finishing writes nothing.
TEST_F(SequenceTaggerTest, FinishingTheOpenCallTagsItLikeAnyOther) {
  ScriptReceiver receiver(ScriptReceiver::parse("tone 1 x2\nidle x2\ntone C x2\nidle\n", "test"));
  StatusPoller poller(receiver, 889);
  keys.typeAt(keys.reads + 40, "x");
  LogSink namedLog(files, CallLog::LogFile::named("calls.log"));
  KeptCalls kept;
  SequenceTagger tagger(poller, screen, keyboard, clock, {&screenLine, &namedLog, &kept});
  tagger.run(state, 1000);
  tagger.finishOpenCall(state);
  tagger.finishOpenCall(state);
  EXPECT_EQ(row(1), "1-C                          12:34:56            12-12-2026");
  EXPECT_EQ(fileSystem.files["/mem/calls.log"], record("1c"));
  ASSERT_EQ(kept.calls.size(), 1u);
  EXPECT_EQ(kept.calls[0].storedKeys, "1c");
  EXPECT_EQ(state.callsLogged, 1);
  EXPECT_EQ(state.sequenceOpen, 0);
}

// The call handed to the sinks holds every key as heard, the 101st too, with
// its onset and how long the tone lasted, read from the clock.
TEST_F(SequenceTaggerTest, TheTaggedCallHoldsEveryKeyWithItsOnsetAndDuration) {
  std::string script;
  for (int i = 0; i < 101; ++i) script += std::string("tone ") + (i % 2 == 0 ? "C" : "1") + " x3\nidle\n";
  ScriptReceiver receiver(ScriptReceiver::parse(script + "idle x20\n", "test"));
  StatusPoller poller(receiver, 889);
  SteppingClock steps;
  KeptCalls kept;
  SequenceTagger tagger(poller, screen, keyboard, steps, {&kept});
  tagger.setSource(CallSource{"2", "script:test"}, steps.start);
  keys.typeAt(keys.reads + 2000, "x");
  tagger.run(state, 10);
  ASSERT_EQ(kept.calls.size(), 1u);
  const Call& call = kept.calls[0];
  EXPECT_EQ(call.source.line, "2");
  EXPECT_EQ(call.source.name, "script:test");
  ASSERT_EQ(call.keys.size(), 101u);
  EXPECT_EQ(call.storedKeys.size(), 100u);
  EXPECT_EQ(call.storedKeys.substr(0, 3), "c1c");
  EXPECT_EQ(call.keys[100].key, 'C');
  // Each key reads the moment at its onset and at its end: one millisecond apart.
  for (std::size_t k = 0; k < call.keys.size(); ++k) {
    EXPECT_EQ(call.keys[k].onset, steps.start + std::chrono::milliseconds(2 * k)) << k;
    EXPECT_DOUBLE_EQ(call.keys[k].position, 0.002 * static_cast<double>(k)) << k;
    EXPECT_DOUBLE_EQ(call.keys[k].duration, 0.001) << k;
  }
  EXPECT_EQ(call.start, call.keys.front().onset);
  EXPECT_EQ(call.end, call.keys.back().onset + std::chrono::milliseconds(1));
}

// Counting quiet passes leaves the call exactly as running them would: the
// same idle count, and the tag in the same pass, for every kind of delay.
TEST_F(SequenceTaggerTest, CountedQuietPassesEndAsRunPassesDo) {
  struct Case {
    float delay;
    std::uint64_t quiet;  // passes with no tone after the call's key
    float idle = 0;       // the idle count they start from
  };
  const Case cases[] = {{1, 5},
                        {10, 9},
                        {10, 10},
                        {10, 11},
                        {10, 500},
                        {2.5f, 40},
                        {0, 40},
                        {-3, 40},
                        {16777216.0f, 50, 16777200.0f},
                        {16777218.0f, 50, 16777200.0f}};
  for (const Case& c : cases) {
    const std::string script = "tone 5\nidle x" + std::to_string(c.quiet + 1) + "\n";
    // Run: every pass.
    ScriptReceiver ranReceiver(ScriptReceiver::parse(script, "test"));
    StatusPoller ranPoller(ranReceiver, 889);
    SequenceTagger ran(ranPoller, screen, keyboard, clock, {});
    CallState ranState;
    ran.pollingPass(ranState, c.delay);  // the key and its release
    ranState.idleCount = c.idle;
    for (std::uint64_t p = 0; p < c.quiet; ++p) ran.pollingPass(ranState, c.delay);
    // Counted: the quiet passes counted, the rest run.
    ScriptReceiver countedReceiver(ScriptReceiver::parse(script, "test"));
    StatusPoller countedPoller(countedReceiver, 889);
    SequenceTagger counted(countedPoller, screen, keyboard, clock, {});
    CallState countedState;
    counted.pollingPass(countedState, c.delay);
    countedState.idleCount = c.idle;
    std::uint64_t left = c.quiet;
    while (left > 0) {
      const std::uint64_t n = counted.countQuietPasses(countedState, c.delay, left);
      left -= n;
      if (left > 0) {
        counted.pollingPass(countedState, c.delay);
        --left;
      }
    }
    EXPECT_EQ(countedState.idleCount, ranState.idleCount) << c.delay << " after " << c.quiet;
    EXPECT_EQ(countedState.callsLogged, ranState.callsLogged) << c.delay << " after " << c.quiet;
    EXPECT_EQ(countedState.sequenceOpen, ranState.sequenceOpen) << c.delay << " after " << c.quiet;
  }
}

}  // namespace
}  // namespace tonalog
