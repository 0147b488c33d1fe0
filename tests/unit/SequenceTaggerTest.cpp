// The decoder loop against a scripted register and keyboard: one key per
// held tone, tagging after exactly `tagDelay` idle passes (the tag test
// before a new key), the record in DTMF.DAT, and any key on the keyboard
// ending decoding at once.
#include "calls/SequenceTagger.h"

#include <gtest/gtest.h>

#include "Fakes.h"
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
    SequenceTagger tagger(poller, screen, keyboard, files, clock);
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
  CallState state;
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
  SequenceTagger tagger(poller, screen, keyboard, files, clock);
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
  std::vector<std::string> heard;
  SequenceTagger tagger(poller, screen, keyboard, files, clock,
                        RecordOutput{CallLog::LogFile::named("calls.log"),
                                     [&heard](const std::string& record) { heard.push_back(record); }});
  tagger.run(state, 1000);
  tagger.finishOpenCall(state);
  tagger.finishOpenCall(state);
  EXPECT_EQ(row(1), "1-C                          12:34:56            12-12-2026");
  EXPECT_EQ(fileSystem.files["/mem/calls.log"], record("1c"));
  EXPECT_EQ(heard, std::vector<std::string>{record("1c")});
  EXPECT_EQ(state.callsLogged, 1);
  EXPECT_EQ(state.sequenceOpen, 0);
}

}  // namespace
}  // namespace tonalog
