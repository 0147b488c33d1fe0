// Paced polling, run for real at the default pace of 10,000 passes a second:
// a delay of 10000 holds a call together across a pause of 4,000 reads and
// tags it across one of 12,000. What is checked is the order of events on
// the screen and in DTMF.DAT, never how long anything took.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"

namespace tonalog::test {
namespace {

struct PauseCase {
  const char* name;
  int pauseReads;                  // idle reads between the two keys
  std::vector<std::string> calls;  // as the screen shows and DTMF.DAT stores them
};

class PausedKeys : public ::testing::TestWithParam<PauseCase> {
 protected:
  TempDir dir_;
};

TEST_P(PausedKeys, StayOneCallOrMakeTwoAtTheDefaultPace) {
  const PauseCase& c = GetParam();
  const std::filesystem::path script = dir_.path() / "calls.script";
  writeFile(script,
            "idle x100\ntone 5 x200\nidle x" + std::to_string(c.pauseReads) + "\ntone 6 x200\nidle\n");
  PtyHarness pty(PtyLaunch{
      TONALOG_BINARY, {"--receiver", "script:" + script.string()}, dir_.path(), kUserTerminalState});
  ASSERT_TRUE(passDialogue(pty, DialogueAnswers{.tagDelay = "10000"}));
  ASSERT_TRUE(waitForTaggedCalls(pty, c.calls));
  stopAndExpectLogged(pty, dir_.path(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Pace, PausedKeys,
                         ::testing::Values(PauseCase{"FourThousandReadsApartStayOneCall", 4'000, {"56"}},
                                           PauseCase{"TwelveThousandReadsApartMakeTwo", 12'000, {"5", "6"}}),
                         [](const ::testing::TestParamInfo<PauseCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace tonalog::test
