// The decoder loop against a scripted register and keyboard: one key per
// held tone, and any key on the keyboard ending decoding at once.
#include "decoder/SequenceTagger.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "decoder/ScriptReceiver.h"

namespace tonalog {
namespace {

using testing::FakeKeySource;

class SequenceTaggerTest : public ::testing::Test {
 protected:
  // Runs the decoder on a script until the keyboard key typed at read `stopAt`.
  std::string decode(const std::string& script, std::uint64_t stopAt) {
    ScriptReceiver receiver(ScriptReceiver::parse(script, "test"));
    StatusPoller poller(receiver);
    keys.typeAt(stopAt, "x");
    SequenceTagger tagger(poller, screen, keyboard);
    tagger.run(state);
    std::string row = model.rowText(1);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
  FakeKeySource keys;
  KeyboardInput keyboard{keys, screen, InputMode::Terminal};
  ProgramState state;
};

TEST_F(SequenceTaggerTest, AHeldToneGivesOneKey) {
  EXPECT_EQ(decode("idle x5\ntone 7 x500\nidle\n", 1000), "7");
}

TEST_F(SequenceTaggerTest, TwoTonesWithASingleIdleReadBetweenGiveTwoKeys) {
  EXPECT_EQ(decode("tone 4 x3\nidle\ntone 4 x3\nidle\n", 100), "44");
}

TEST_F(SequenceTaggerTest, EveryKeyOfTheTableEchoesItsShownCharacter) {
  EXPECT_EQ(decode("tone 1\nidle\ntone A\nidle\ntone C\nidle\ntone D\nidle\ntone *\nidle\ntone #\nidle\n", 100),
            "1ACD*#");
}

TEST_F(SequenceTaggerTest, AKeyWhileAToneIsHeldEndsDecoding) {
  // The strobe never returns; the release wait polls the keyboard on every pass.
  EXPECT_EQ(decode("idle x3\ntone 9\n", 50), "9");
  EXPECT_LE(keys.reads, 50u);
}

TEST_F(SequenceTaggerTest, TheKeyIsTakenFromTheKeyboard) {
  decode("idle\n", 10);
  EXPECT_EQ(keyboard.pollKey(), "");
}

}  // namespace
}  // namespace tonalog
