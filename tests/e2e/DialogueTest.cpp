// The dialogue before decoding, run for real and read back screen by screen:
// the five information pages with the acceptance on the third, the port menu
// and its custom entry, the sample screen, the delay entry, the decoder
// heading, a call, and the exit summary. Each screen is a whole-screen text
// fixture in tests/fixtures/, the live time and date masked by their form;
// a screen that differs from a fixture only in a few rows (a typed answer,
// an echo) names the fixture and those rows. Also keys typed ahead, the
// keys the acceptance ignores, declining, a run answered from a file with its
// output redirected, and a terminal that cannot take control sequences.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"
#include "VtermScreen.h"

namespace tonalog::test {
namespace {

// A receiver that never hears a tone.
constexpr const char* kIdleScript = "idle\n";

// One call: the 5, a pause shorter than the delay of 10000 passes, the 1,
// which so joins the same call, then silence in which the call is tagged.
constexpr const char* kOneCallScript = "idle x1000\ntone 5 x50\nidle x2000\ntone 1 x50\nidle\n";

// Where the dialogue stands and what the user types there.
struct Stop {
  ExpectedScreen screen;
  std::string keys;
};

struct WalkCase {
  const char* name;
  const char* script;
  std::vector<Stop> stops;
  // The screen the program leaves once it has ended after the last stop's
  // keys; none when it is still running there (it is then stopped).
  std::optional<ExpectedScreen> end;
  // Typed while the program is still starting, the terminal in line mode.
  std::string keysBeforeStart = "";
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

std::string nameOfWalkCase(const ::testing::TestParamInfo<WalkCase>& testCase) { return testCase.param.name; }

// The pages show no cursor; a line input shows it behind "? ".
ExpectedScreen page(const char* fixture, int row, int column) {
  return {fixture, {}, CursorAt{row, column, false}};
}
ExpectedScreen line(const char* fixture, std::map<int, std::string> rows, int row, int column) {
  return {fixture, std::move(rows), CursorAt{row, column, true}};
}

// The pages up to the disclaimer, each answered with a space.
const Stop kAbout{page("page-about.txt", 18, 26), " "};
const Stop kTerms{page("page-terms.txt", 16, 26), " "};
ExpectedScreen disclaimer() { return page("page-disclaimer.txt", 19, 1); }
ExpectedScreen survey() { return page("page-survey.txt", 12, 1); }
ExpectedScreen offer() { return page("page-offer.txt", 18, 26); }
ExpectedScreen menu() { return line("port-menu.txt", {}, 10, 3); }

class DialogueWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  TempDir dir_;
};

TEST_P(DialogueWalk, ShowsEachScreenInTurn) {
  const WalkCase& c = GetParam();
  const std::filesystem::path script = dir_.path() / "calls.script";
  writeFile(script, c.script);
  PtyLaunch launch{TONALOG_BINARY,
                   {"--pace", "max", "--receiver", "script:" + script.string()},
                   dir_.path(),
                   kUserTerminalState};
  launch.keysBeforeStart = c.keysBeforeStart;
  PtyHarness pty(launch);
  for (const Stop& stop : c.stops) {
    ASSERT_TRUE(waitForScreenIs(pty, stop.screen));
    pty.sendKeys(stop.keys);
  }
  if (c.end) {
    ASSERT_TRUE(pty.waitForExit());
    EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
    EXPECT_TRUE(screenIs(*c.end, pty.screen()));
  }
  EXPECT_EQ(pty.screen().bellCount(), 0);
  if (c.end) expectTerminalGivenBack(pty);
}

// Keys the acceptance takes and ignores: function, cursor and editing keys,
// letters and digits, Enter, Space, and Ctrl+C, which breaks only inside a
// line input.
const std::string kIgnoredAtTheDisclaimer = std::string("\x1bOP") + "\x1b[A" + "\x1b[6~" + "\x1b[2~" +
                                            "\x7f" + "q" + "1" + "\r" + " " + "\x03" + "\xc3\xa9";

INSTANTIATE_TEST_SUITE_P(
    Walks, DialogueWalk,
    ::testing::Values(
        // Every screen of a run in turn, with the answers that are asked again.
        WalkCase{
            "EveryScreenToTheExitSummary",
            kOneCallScript,
            {
                kAbout,
                kTerms,
                {disclaimer(), "y"},
                {survey(), " "},
                {offer(), " "},
                // 5 and 2.5 are no choice: the menu is drawn again.
                {menu(), "5"},
                {line("port-menu.txt", {{10, "? 5"}}, 10, 4), "\r"},
                {menu(), "2.5"},
                {line("port-menu.txt", {{10, "? 2.5"}}, 10, 6), "\r"},
                {menu(), "4\r"},
                // 65535 + 1 names no port: the entry is drawn again, before any echo.
                {line("port-custom.txt", {}, 9, 3), "65535"},
                {line("port-custom.txt", {{9, "? 65535"}}, 9, 8), "\r"},
                {line("port-custom.txt", {}, 9, 3), "888\r"},
                {line("port-custom-888.txt", {}, 14, 3), "N\r"},
                // A number with an exponent but no digits before it is 0.
                {line("port-custom.txt", {}, 9, 3), "E5\r"},
                {line("port-custom-888.txt", {{9, "? E5"}, {11, "The Port Value in HEX is 0"}}, 14, 3),
                 "n\r"},
                {line("port-custom.txt", {}, 9, 3), "632\r"},
                {line("port-custom-888.txt", {{9, "? 632"}, {11, "The Port Value in HEX is 278"}}, 14, 3),
                 "y\r"},
                {page("sample-calls.txt", 17, 26), " "},
                {line("delay-entry.txt", {}, 10, 3), "10,000\r"},
                {line("delay-entry.txt", {{10, "? 10,000"}, {12, "Redo from start"}, {13, "?"}}, 13, 3),
                 "10000\r"},
                {decoderScreenWith({taggedCallRow("51")}, CursorAt{7, 1, false}), "x"},
            },
            exitSummary(1)},
        // All typed before the screens that take them: "  y" at the first
        // page, and then every answer up to the decoder at the survey page.
        WalkCase{"KeysTypedAheadAnswerTheNextWaits",
                 kIdleScript,
                 {
                     {page("page-about.txt", 18, 26), "  y"},
                     {survey(), "  2\r 100\r"},
                     {decoderScreenWith({}, CursorAt{6, 1, false}), ""},
                 },
                 std::nullopt},
        // Typed before the program set raw mode, the terminal's line mode
        // made Enter a line feed: the menu still takes the 2. A line feed
        // typed later is Ctrl+J, which the line editor ignores.
        WalkCase{"EnterTypedBeforeTheStartIsEnter",
                 kIdleScript,
                 {
                     {page("sample-calls.txt", 17, 26), " "},
                     {line("delay-entry.txt", {}, 10, 3), "1\n2"},
                     {line("delay-entry.txt", {{10, "? 12"}}, 10, 5), "\r"},
                     {decoderScreenWith({}, CursorAt{6, 1, false}), ""},
                 },
                 std::nullopt,
                 "  y  2\r"},
        // Nothing but Y, y, N or n answers the disclaimer; Y goes on to the
        // survey page, which then still waits for its own key, as does the
        // next page, so the menu's line is empty.
        WalkCase{"OtherKeysAreIgnoredAtTheDisclaimer",
                 kIdleScript,
                 {
                     kAbout,
                     kTerms,
                     {disclaimer(), kIgnoredAtTheDisclaimer + "Y"},
                     {survey(), " "},
                     {offer(), " "},
                     {menu(), ""},
                 },
                 std::nullopt},
        // Declining ends the run at once: the disclaimer stays, no summary.
        WalkCase{"DecliningEndsTheRun",
                 kIdleScript,
                 {kAbout, kTerms, {disclaimer(), "n"}},
                 ExpectedScreen{"page-disclaimer.txt", {}, CursorAt{19, 1, true}}}),
    nameOfWalkCase);

// The whole dialogue answered from a file, the transcript written to another:
// both wrong menu choices, the custom entry with a base that names no port,
// a rejected echo and an accepted one, a line ended by CR LF, the delay asked
// again after "10,000", and the "x" that ends decoding on its first pass.
const char* const kTranscriptAnswers = "  y  5\n2.5\r\n4\n65535\n888\nN\n632\ny\n 10,000\n10000\nx";

TEST(RedirectedDialogue, WritesEveryScreenToTheTranscript) {
  const TempDir dir;
  writeFile(dir.path() / "calls.script", kIdleScript);
  writeFile(dir.path() / "answers", kTranscriptAnswers);
  const RedirectedRun run = runRedirected(TONALOG_BINARY, {"--receiver", "script:calls.script"}, dir.path(),
                                          dir.path() / "answers");
  ASSERT_TRUE(run.finished) << "still running after the timeout; output so far:\n" << run.out;
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(maskClock(run.out), fixtureText("transcript-dialogue.txt"));
}

// Lines typed on a keyboard: each ended by Enter.
std::string typedOnAKeyboard(std::string_view lines) {
  std::string keys;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') continue;
    keys += lines[i] == '\n' ? '\r' : lines[i];
  }
  return keys;
}

// The output as written, without the CR the terminal puts before each line feed.
std::string withoutTerminalCarriageReturns(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\r' || i + 1 == output.size() || output[i + 1] != '\n') text += output[i];
  }
  return text;
}

struct PlainTerminalCase {
  const char* name;
  std::string term;  // the environment entry: TERM=..., or TERM alone to leave it unset
};

void PrintTo(const PlainTerminalCase& c, std::ostream* out) { *out << c.name; }

class PlainTerminal : public ::testing::TestWithParam<PlainTerminalCase> {};

// A terminal that cannot take control sequences gets the transcript a
// redirected output gets, and the same answers typed on its keyboard give
// the same transcript. The run ends without "Hit any key to return to system".
TEST_P(PlainTerminal, GetsTheTranscriptOfARedirectedRun) {
  const TempDir dir;
  writeFile(dir.path() / "calls.script", kIdleScript);
  PtyLaunch launch{TONALOG_BINARY, {"--receiver", "script:calls.script"}, dir.path(), ""};
  launch.environment = {GetParam().term};
  PtyHarness pty(launch);
  ASSERT_TRUE(
      pty.waitForScreen("the first page", [](const VtermScreen& s) { return screenShows(s, "continue"); }));
  pty.sendKeys(typedOnAKeyboard(kTranscriptAnswers));
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_EQ(pty.output().find('\x1b'), std::string::npos) << "a control sequence was sent";
  EXPECT_EQ(maskClock(withoutTerminalCarriageReturns(pty.output())), fixtureText("transcript-dialogue.txt"));
  expectTerminalGivenBack(pty);
}

INSTANTIATE_TEST_SUITE_P(Terms, PlainTerminal,
                         ::testing::Values(PlainTerminalCase{"Dumb", "TERM=dumb"},
                                           PlainTerminalCase{"Empty", "TERM="},
                                           PlainTerminalCase{"Unset", "TERM"}),
                         [](const ::testing::TestParamInfo<PlainTerminalCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace tonalog::test
