// The run's endings: the exit summary, the failure sequence of a run-time
// error, and the break, on the headless screen.
#include "flow/ProgramFlow.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Fakes.h"
#include "base/BreakRequest.h"
#include "base/RunTimeError.h"

namespace tonalog {
namespace {

using testing::FakeKeySource;

// A register that shows one tone, then fails, raises a signal or has a key
// typed on a later read, while the call of that tone is still open.
class FailingReceiver final : public PortReader {
 public:
  enum class Then { Fail, Terminate, Interrupt, KeyPressed };
  explicit FailingReceiver(Then then, FakeKeySource* keys = nullptr) : then_(then), keys_(keys) {}
  std::uint8_t readPortByte(std::uint16_t) override {
    ++reads_;
    if (reads_ == 1) return 8;  // tone 1
    if (reads_ < 5) return 255;
    if (then_ == Then::Fail) throw RunTimeError("Device fault", "at port 379");
    if (then_ == Then::KeyPressed) {
      if (reads_ == 5) keys_->type("q");
    } else {
      BreakRequest::raise(then_ == Then::Terminate ? SIGTERM : SIGINT);
    }
    return 255;
  }

 private:
  Then then_;
  FakeKeySource* keys_;
  int reads_ = 0;
};

// The screen line of the call of key 1 tagged under the fixed clock.
const std::string kTaggedCall = "1-" + std::string(27, ' ') + "12:34:56            12-12-2026";
// Its record in DTMF.DAT.
const std::string kRecord = "1" + std::string(28, ' ') + "12:34:56            12-12-2026\r\n";

class ProgramFlowTest : public ::testing::Test {
 protected:
  void TearDown() override { BreakRequest::clear(); }

  // Runs the program with the dialogue answered ahead: past the pages, port
  // 2, any key at the sample screen, and a delay of 1000 passes.
  int run(PortReader& receiver, bool redirected) {
    keys.typeAt(0, "  y  2\r 1000\r");
    ProgramFlow flow(RunContext{screen, keyboard, lines, clock, receiver, files, redirected});
    return flow.run();
  }
  std::string row(int r) const { return testing::trimmedRow(model, r); }

  testing::FixedClock clock;
  testing::MemoryFileSystem fileSystem;
  AppendFile files{fileSystem};
  ScreenModel model;
  NullDisplay display;
  ScreenWriter screen{model, display};
  FakeKeySource keys;
  KeyboardInput keyboard{keys, screen, InputMode::Terminal};
  LineInput lines{keyboard, screen};
};

TEST_F(ProgramFlowTest, TheExitSummaryReadsRowByRow) {
  ProgramState state;
  state.call.callsLogged = 3;
  FailingReceiver unused(FailingReceiver::Then::Fail);
  ProgramFlow(RunContext{screen, keyboard, lines, clock, unused, files, false}).showExitSummary(state);
  const std::vector<std::string> expected{"", "Thank you for using our product!",
                                          "", "You had 3 Calls Logged to DTMF.DAT",
                                          "", "Open DTMF.DAT to view these numbers!",
                                          "", "GOODBYE FROM QUILLMARSH OF TARNWICK!",
                                          "", "TONALOG IS THE PROTECTED PROPERTY OF QUILLMARSH OF TARNWICK.",
                                          ""};
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(row(r), expected[static_cast<std::size_t>(r - 1)]) << "row " << r;
  EXPECT_EQ(screen.cursor(), (CursorPosition{11, 1}));
}

TEST_F(ProgramFlowTest, ARunTimeErrorIsReportedWithItsPlaceAndWaitsForAKey) {
  FailingReceiver receiver(FailingReceiver::Then::Fail);
  keys.typeAt(1000, "b");              // typed at the prompt: ends the wait
  EXPECT_EQ(run(receiver, false), 1);  // a failure, on the same screens
  EXPECT_EQ(row(6), kTaggedCall);
  EXPECT_EQ(row(8), "Device fault at port 379");
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(row(10), "Hit any key to return to system");
  EXPECT_EQ(keys.reads, 1000u);
}

TEST_F(ProgramFlowTest, ARedirectedConsoleDoesNotWait) {
  FailingReceiver receiver(FailingReceiver::Then::Fail);
  EXPECT_EQ(run(receiver, true), 1);
  EXPECT_EQ(row(8), "Device fault at port 379");
  EXPECT_EQ(row(10), "");
}

TEST_F(ProgramFlowTest, SigtermBreaksAtTheCursorWithoutWaiting) {
  FailingReceiver receiver(FailingReceiver::Then::Terminate);
  EXPECT_EQ(run(receiver, false), 0);
  EXPECT_EQ(row(6), kTaggedCall);
  EXPECT_EQ(row(7), "*Break*");
  EXPECT_EQ(row(8), "");
  EXPECT_FALSE(BreakRequest::pending());
}

TEST_F(ProgramFlowTest, SigintBreaksAndWaitsForAKeyOnAConsole) {
  FailingReceiver receiver(FailingReceiver::Then::Interrupt);
  keys.typeAt(500, "k");
  EXPECT_EQ(run(receiver, false), 0);
  EXPECT_EQ(row(6), kTaggedCall);
  EXPECT_EQ(row(7), "*Break*");
  EXPECT_EQ(row(8), "Hit any key to return to system");
}

// However decoding ends, the call still open when it ends is written and
// counted like any tagged call, once.
TEST_F(ProgramFlowTest, TheCallOpenAtTheEndOfDecodingIsLoggedOnce) {
  struct Case {
    const char* what;
    FailingReceiver::Then then;
    int summaryRow;  // the row with the count, 0 where no summary is shown
    int status;
  };
  const Case cases[] = {
      {"a key ends decoding", FailingReceiver::Then::KeyPressed, 4, 0},
      {"SIGTERM", FailingReceiver::Then::Terminate, 0, 0},
      {"the receiver fails", FailingReceiver::Then::Fail, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fileSystem.files.clear();
    model = ScreenModel();
    FailingReceiver receiver(c.then, &keys);
    EXPECT_EQ(run(receiver, true), c.status);
    EXPECT_EQ(fileSystem.files["/mem/DTMF.DAT"], kRecord);
    if (c.summaryRow != 0) {
      EXPECT_EQ(row(c.summaryRow), "You had 1 Calls Logged to DTMF.DAT");
    } else {
      EXPECT_EQ(row(6), kTaggedCall);
    }
    BreakRequest::clear();
  }
}

// A log that fails for the open call is reported once; it is not written again
// on the way out.
TEST_F(ProgramFlowTest, AFailingLogForTheOpenCallIsReportedNotRetried) {
  FailingReceiver receiver(FailingReceiver::Then::Terminate);
  fileSystem.failWrites = true;
  EXPECT_EQ(run(receiver, true), 1);
  EXPECT_EQ(row(6), kTaggedCall);
  EXPECT_EQ(row(8), "Disk full in DTMF.DAT");
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(fileSystem.files["/mem/DTMF.DAT"], "");
  EXPECT_EQ(fileSystem.writes, 0);
}

TEST_F(ProgramFlowTest, DecliningTheTermsEndsTheRunOnTheDisclaimer) {
  keys.typeAt(0, "  xn");
  FailingReceiver receiver(FailingReceiver::Then::Fail);
  EXPECT_EQ(ProgramFlow(RunContext{screen, keyboard, lines, clock, receiver, files, false}).run(), 0);
  EXPECT_EQ(row(1), std::string(29, ' ') + "DISCLAMER");
  EXPECT_EQ(row(18), "Type <Y> for Yes or <N> for No");
  EXPECT_EQ(screen.cursor(), (CursorPosition{19, 1}));
}

}  // namespace
}  // namespace tonalog
