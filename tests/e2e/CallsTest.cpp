// Calls, run for real: a scripted receiver sounds the keys, the dialogue is
// walked with a chosen delay, and the decoder screen and DTMF.DAT are read
// back. Covered here: when a call is tagged (a count of polling passes, not a
// time), how a number is shown and how it is stored, calls too long for one
// line, a key on the keyboard ending decoding with a call open or a tone held,
// the exit summary's count, an old DTMF.DAT ending in Ctrl+Z, and the clock's
// last half second of the day.
//
// The program runs under libfaketime with its clock frozen, so every tag
// writes a known time and date; the monotonic clock is left alone, since the
// key decoder times a lone Esc by it. A run is ended only once the screen
// shows the state the test wants: after the last tag the script idles for
// ever and nothing changes any more, or the program sits in a state (a call
// left open, a tone held) that only a key can end.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kSourceDir = TONALOG_SOURCE_DIR;

// libfaketime as Debian installs it (the faketime package, see script/bootstrap).
#if defined(__x86_64__)
const std::filesystem::path kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
#elif defined(__aarch64__)
const std::filesystem::path kFakeTimeLibrary = "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1";
#else
const std::filesystem::path kFakeTimeLibrary = "/usr/lib/faketime/libfaketime.so.1";
#endif

// A time and date as the program writes them behind a call.
struct Stamp {
  std::string time;  // hh:mm:ss
  std::string date;  // mm-dd-yyyy
};

// The clock of every run that does not set its own: frozen, local time, with
// a leading zero in every field.
constexpr const char* kFrozenClock = "2027-03-04 09:08:07";
const Stamp kFrozenStamp{"09:08:07", "03-04-2027"};

// The delay typed in the runs that tag calls: idle polling passes after a
// call's last key.
constexpr int kDelay = 5;
// A delay the idle count never reaches: it stops growing at 2^24.
constexpr const char* kDelayNeverReached = "99999999";

// The environment that freezes the program's clock at `clock` ("yyyy-mm-dd
// hh:mm:ss", a fraction of a second allowed). ASan insists on coming first
// among the libraries; libfaketime preloaded ahead of it works all the same,
// so a sanitizer build is told not to check that.
std::vector<std::string> frozenClockEnvironment(const std::string& clock) {
  std::string asanOptions = "verify_asan_link_order=0";
  if (const char* own = std::getenv("ASAN_OPTIONS"); own != nullptr && *own != '\0') {
    asanOptions = std::string(own) + ":" + asanOptions;
  }
  return {"LD_PRELOAD=" + kFakeTimeLibrary.string(), "FAKETIME=" + clock, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "TZ=UTC", "ASAN_OPTIONS=" + asanOptions};
}

// A call's keys with the time from column 30 and the date from column 50, as
// lines: keys that reach past column 29 leave the time and date to a line of
// their own, indented to column 30.
std::vector<std::string> stampedLines(const std::string& keys, const Stamp& stamp) {
  const std::string timeAndDate = stamp.time + std::string(12, ' ') + stamp.date;
  if (keys.size() < 30) return {keys + std::string(29 - keys.size(), ' ') + timeAndDate};
  return {keys, std::string(29, ' ') + timeAndDate};
}

// The rows the decoder screen shows for a tagged call echoed as `shown`.
std::vector<std::string> taggedRows(const std::string& shown, const Stamp& stamp = kFrozenStamp) {
  return stampedLines(shown, stamp);
}

// The rows of tagged calls, one after the other.
std::vector<std::string> rowsOfTaggedCalls(const std::vector<std::string>& shownCalls) {
  std::vector<std::string> rows;
  for (const std::string& shown : shownCalls) {
    for (const std::string& row : taggedRows(shown)) rows.push_back(row);
  }
  return rows;
}

// The record DTMF.DAT gets for a tagged call of `keys`.
std::string record(const std::string& keys, const Stamp& stamp = kFrozenStamp) {
  std::string text;
  for (const std::string& line : stampedLines(keys, stamp)) text += line + "\r\n";
  return text;
}

std::string records(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& keys : calls) text += record(keys);
  return text;
}

// A record of an earlier run, already in DTMF.DAT before the program starts.
const std::string kOldRecord = record("5550100", Stamp{"09:15:00", "12-11-2026"});

// Script lines sounding each key for one read, released at the next.
std::string tones(std::string_view keys) {
  std::string script;
  for (const char key : keys) script += std::string("tone ") + key + "\nidle\n";
  return script;
}

// A whole call: its keys, then idle reads enough for the tag.
std::string callScript(std::string_view keys) {
  return tones(keys) + "idle x" + std::to_string(kDelay) + "\n";
}

// The decoder screen: its heading, then `rows`.
std::vector<std::string> decoderScreen(const std::vector<std::string>& rows) {
  std::istringstream text(readFile(kSourceDir / "tests" / "fixtures" / "calls" / "decoder-heading.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), 5U) << "decoder-heading.txt should hold the heading's five rows";
  lines.insert(lines.end(), rows.begin(), rows.end());
  lines.resize(VtermScreen::kRows);
  return lines;
}

// Names the cases of a table by their `name` field.
template <typename Case>
std::string nameOfCase(const ::testing::TestParamInfo<Case>& testCase) {
  return testCase.param.name;
}

class CallsTest : public ::testing::Test {
 protected:
  // Starts the program on a terminal with `script` as its receiver and its
  // clock frozen at `clock`, and walks the dialogue to the decoder screen,
  // typing `delay` as the delay.
  void startDecoding(const std::string& script, const std::string& delay,
                     const std::string& clock = kFrozenClock) {
    ASSERT_TRUE(std::filesystem::exists(kFakeTimeLibrary))
        << kFakeTimeLibrary << " is missing; script/bootstrap installs the faketime package";
    const std::filesystem::path scriptFile = dir_.path() / "calls.script";
    writeFile(scriptFile, script);
    // Passes are counted here, not timed: unpaced, as fast as the machine allows.
    PtyLaunch launch{
        TONALOG_BINARY, {"--pace", "max", "--receiver", "script:" + scriptFile.string()}, dir_.path(), ""};
    launch.environment = frozenClockEnvironment(clock);
    pty_ = std::make_unique<PtyHarness>(launch);
    DialogueAnswers answers;
    answers.tagDelay = delay;
    ASSERT_TRUE(passDialogue(*pty_, answers));
  }

  // Waits until the decoder screen shows `rows` below its heading.
  void waitForCalls(const std::vector<std::string>& rows) {
    ASSERT_TRUE(pty_->waitForScreenLines(decoderScreen(rows)));
  }

  // Types a key to end decoding, waits for the end of the run and checks the
  // exit summary's count.
  void stopAndExpectCallsLogged(std::size_t calls) {
    pty_->sendKeys("x");
    ASSERT_TRUE(pty_->waitForExit());
    EXPECT_EQ(pty_->exitStatus(), ExitStatus::exitedWith(0));
    EXPECT_EQ(rightTrimmed({pty_->screen().rowText(4)}).front(),
              "You had " + std::to_string(calls) + " Calls Logged to DTMF.DAT")
        << screenDump(pty_->screen().lines());
  }

  std::filesystem::path dataFile() const { return dir_.path() / "DTMF.DAT"; }

  TempDir dir_;
  std::unique_ptr<PtyHarness> pty_;
};

// Key 5, `idleReads` idle reads (the first of them ends the wait for the
// tone's release; each later one is a polling pass), then key 6.
struct PassCountCase {
  const char* name;
  int holdReads;  // reads that return tone 5
  int idleReads;
  std::vector<std::string> calls;
};

void PrintTo(const PassCountCase& c, std::ostream* out) { *out << c.name; }

class TagPass : public CallsTest, public ::testing::WithParamInterface<PassCountCase> {};

TEST_P(TagPass, ComesInTheDelaythPassAfterTheLastTone) {
  const PassCountCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startDecoding("tone 5 x" + std::to_string(c.holdReads) + "\nidle x" +
                                            std::to_string(c.idleReads) + "\ntone 6\nidle\n",
                                        std::to_string(kDelay)));
  ASSERT_NO_FATAL_FAILURE(waitForCalls(rowsOfTaggedCalls(c.calls)));
  ASSERT_NO_FATAL_FAILURE(stopAndExpectCallsLogged(c.calls.size()));
  EXPECT_EQ(readFile(dataFile()), records(c.calls));
}

INSTANTIATE_TEST_SUITE_P(Calls, TagPass,
                         ::testing::Values(
                             // Key 6 comes in pass kDelay - 1: the count is short by one, so one call.
                             PassCountCase{"OnePassShortKeepsOneCall", 1, kDelay - 1, {"56"}},
                             // The count completes in the pass that reads key 6: the tag comes first.
                             PassCountCase{
                                 "CountCompletingInThePassOfTheNextToneTagsFirst", 1, kDelay, {"5", "6"}},
                             PassCountCase{"CountCompletingBeforeTheNextToneTags", 1, kDelay + 1, {"5", "6"}},
                             // Reads of a held tone belong to the release wait, not to the count.
                             PassCountCase{"HeldToneCountsFromItsRelease", 4, kDelay - 1, {"56"}}),
                         nameOfCase<PassCountCase>);

// A call as the receiver sounds it, as the screen echoes it, as DTMF.DAT stores it.
struct NumberCase {
  std::string keys;
  std::string shown;
  std::string stored;
};

constexpr std::string_view kTwentyNineKeys = "AB#12345678901234567890123456";
constexpr std::string_view kThirtyKeys = "AB#123456789012345678901234567";
constexpr std::string_view kEightyKeys =
    "AB#12345678901234567890123456789012345678901234567890123456789012345678901234567";
static_assert(kTwentyNineKeys.size() == 29 && kThirtyKeys.size() == 30 && kEightyKeys.size() == 80);

const std::vector<NumberCase> kNumbers = {
    {"15558675309", "1-555-867-5309", "15558675309"},
    // A long-distance call before does not make this one long-distance.
    {"5550142", "555-0142", "5550142"},
    // A key that is no digit in a dash position: no dash there.
    {"55*0142", "55*0142", "55*0142"},
    {"155A8675309", "1-55A867-5309", "155A8675309"},
    // C is shown as C and stored as c.
    {"ABCD*#", "ABCD*#", "ABcD*#"},
    // With no dashes the echo is as long as the call: 80 keys fill the row
    // to its last column, and the stamp still takes the next row alone.
    {std::string(kEightyKeys), std::string(kEightyKeys), std::string(kEightyKeys)},
    // 29 keys leave the time directly behind them, 30 push it to a line of its own.
    {std::string(kTwentyNineKeys), std::string(kTwentyNineKeys), std::string(kTwentyNineKeys)},
    {std::string(kThirtyKeys), std::string(kThirtyKeys), std::string(kThirtyKeys)},
};

// All the calls of the table in one run: each on the screen with its dashes
// and stamp, each in DTMF.DAT as its keys and stamp, and the summary counting
// every record written.
TEST_F(CallsTest, EachCallIsShownDashedAndStoredAsItsKeys) {
  std::string script;
  std::vector<std::string> shown;
  std::string expected;
  for (const NumberCase& number : kNumbers) {
    script += callScript(number.keys);
    shown.push_back(number.shown);
    expected += record(number.stored);
  }
  ASSERT_NO_FATAL_FAILURE(startDecoding(script, std::to_string(kDelay)));
  ASSERT_NO_FATAL_FAILURE(waitForCalls(rowsOfTaggedCalls(shown)));
  ASSERT_NO_FATAL_FAILURE(stopAndExpectCallsLogged(kNumbers.size()));
  EXPECT_EQ(readFile(dataFile()), expected);
}

// A key on the keyboard ends decoding whatever the receiver is doing; the call
// open at that moment is tagged with the time of the end, written and counted
// like any other before the exit summary.
struct EndingCase {
  const char* name;
  std::string delay;
  std::string script;
  std::vector<std::string> logged;  // calls tagged before the key (shown as stored: no dashes)
  std::string openCall;             // the echo (and the stored keys) of the call open when the key comes
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class KeyDuringDecoding : public CallsTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(KeyDuringDecoding, EndsItAndLogsTheOpenCall) {
  const EndingCase& c = GetParam();
  writeFile(dataFile(), kOldRecord);
  ASSERT_NO_FATAL_FAILURE(startDecoding(c.script, c.delay));
  std::vector<std::string> rows = rowsOfTaggedCalls(c.logged);
  rows.push_back(c.openCall);
  ASSERT_NO_FATAL_FAILURE(waitForCalls(rows));
  ASSERT_NO_FATAL_FAILURE(stopAndExpectCallsLogged(c.logged.size() + 1));
  std::vector<std::string> all = c.logged;
  all.push_back(c.openCall);
  EXPECT_EQ(readFile(dataFile()), kOldRecord + records(all));
}

INSTANTIATE_TEST_SUITE_P(Calls, KeyDuringDecoding,
                         ::testing::Values(
                             // The call stays open through idle passes until the key.
                             EndingCase{"WhileACallIsOpen", kDelayNeverReached, tones("55"), {}, "55"},
                             // The key comes while 7 is held: the wait for its release ends too.
                             EndingCase{"WhileAToneIsHeld",
                                        std::to_string(kDelay),
                                        callScript("4") + "tone 2\nidle\ntone 7\n",
                                        {"4"},
                                        "27"}),
                         nameOfCase<EndingCase>);

// An old DTMF.DAT whose text ends in Ctrl+Z: the first new record starts on
// the Ctrl+Z, and the next follows it.
TEST_F(CallsTest, RecordsGoOverTheCtrlZEndingAnOldFile) {
  writeFile(dataFile(), kOldRecord + "\x1a");
  ASSERT_NO_FATAL_FAILURE(
      startDecoding(callScript("5550142") + callScript("15558675309"), std::to_string(kDelay)));
  ASSERT_NO_FATAL_FAILURE(waitForCalls(rowsOfTaggedCalls({"555-0142", "1-555-867-5309"})));
  ASSERT_NO_FATAL_FAILURE(stopAndExpectCallsLogged(2));
  EXPECT_EQ(readFile(dataFile()), kOldRecord + record("5550142") + record("15558675309"));
}

// The time is rounded to the second and its hour never wraps; the date is
// the day's own.
struct ClockCase {
  const char* name;
  const char* clock;
  Stamp stamp;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class TagStamp : public CallsTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(TagStamp, ShowsAndStoresTheRoundedTimeAndTheDay) {
  const ClockCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startDecoding(callScript("5550142"), std::to_string(kDelay), c.clock));
  ASSERT_NO_FATAL_FAILURE(waitForCalls(taggedRows("555-0142", c.stamp)));
  ASSERT_NO_FATAL_FAILURE(stopAndExpectCallsLogged(1));
  EXPECT_EQ(readFile(dataFile()), record("5550142", c.stamp));
}

INSTANTIATE_TEST_SUITE_P(Calls, TagStamp,
                         ::testing::Values(ClockCase{"HalfASecondBeforeMidnightReads24",
                                                     "2026-12-31 23:59:59.50",
                                                     {"24:00:00", "12-31-2026"}},
                                           ClockCase{"LessThanHalfASecondBeforeMidnightStays",
                                                     "2026-12-31 23:59:59.49",
                                                     {"23:59:59", "12-31-2026"}}),
                         nameOfCase<ClockCase>);

}  // namespace
}  // namespace tonalog::test
