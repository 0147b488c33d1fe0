// Walking the program through its dialogue as a user does, up to the
// decoder screen: each key is sent only once the screen it answers is shown.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "PtyHarness.h"
#include "ScreenFixtures.h"

namespace tonalog::test {

struct DialogueAnswers {
  std::string portChoice = "2";     // typed at the port menu
  std::string tagDelay = "100000";  // typed at the delay entry
};

// Whether some row of the screen holds `text`.
inline bool screenShows(const VtermScreen& screen, const std::string& text) {
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Waits for a screen that shows `text`, then types `keys`.
inline ::testing::AssertionResult answer(PtyHarness& pty, const std::string& text, const std::string& keys) {
  auto shown = pty.waitForScreen("a screen showing \"" + text + "\"",
                                 [&](const VtermScreen& s) { return screenShows(s, text); });
  if (!shown) return shown;
  pty.sendKeys(keys);
  return ::testing::AssertionSuccess();
}

// From the first page to the decoder screen's heading.
inline ::testing::AssertionResult passDialogue(PtyHarness& pty, const DialogueAnswers& answers = {}) {
  const std::pair<std::string, std::string> steps[] = {
      {"WHAT THIS PROGRAM IS ABOUT", " "},
      {"RIGHT TO DISTRIBUTE", " "},
      {"Type <Y> for Yes or <N> for No", "y"},
      {"Glad you agree!", " "},
      {"COMMERICAL", " "},
      {"press [4] to enter if NOT listed", answers.portChoice + "\r"},
      {"on the screen as shown:", " "},
      {"Enter a time delay", answers.tagDelay + "\r"},
  };
  for (const auto& [text, keys] : steps) {
    if (auto result = answer(pty, text, keys); !result) return result;
  }
  return pty.waitForScreen("the decoder heading",
                           [](const VtermScreen& s) { return screenShows(s, "Tonalog Version 1.1 2/96"); });
}

// The delay the calibration gives for about `seconds` (0.5, 1.0 or 2.0, as
// it prints them) with `receiver`, measured on a terminal as the run itself
// will be, in `dir`.
inline std::string calibratedDelay(const std::string& receiver, const std::filesystem::path& dir,
                                   const std::string& seconds) {
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--calibrate", "0x379", "--receiver", receiver};
  launch.workingDirectory = dir;
  PtyHarness pty(launch);
  if (!pty.waitForExit()) return "100000";
  const std::string line = "delay for about " + seconds + " s:  ";
  const std::size_t at = pty.output().find(line);
  std::smatch match;
  const std::string rest = at == std::string::npos ? "" : pty.output().substr(at + line.size());
  if (!std::regex_search(rest, match, std::regex("^[0-9]+"))) {
    ADD_FAILURE() << "no delay for " << seconds << " s in:\n" << pty.output();
    return "100000";
  }
  return match[0];
}

// Waits until the decoder screen shows `calls` (as DTMF.DAT stores them),
// each tagged with its time and date.
inline ::testing::AssertionResult waitForTaggedCalls(PtyHarness& pty, const std::vector<std::string>& calls) {
  std::vector<std::string> rows;
  for (const std::string& call : calls) rows.push_back(taggedCallRow(call));
  if (waitForScreenIs(pty, decoderScreenWith(rows, CursorAt{6 + static_cast<int>(rows.size()), 1, false}))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the decoder screen never showed the tagged calls";
}

// Ends decoding with a key and checks the exit, the summary and DTMF.DAT in
// `dir` against `calls`.
inline void stopAndExpectLogged(PtyHarness& pty, const std::filesystem::path& dir,
                                const std::vector<std::string>& calls) {
  pty.sendKeys("x");
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  EXPECT_TRUE(screenIs(exitSummary(static_cast<int>(calls.size())), pty.screen()));
  std::string pattern;
  for (const std::string& call : calls) pattern += recordPattern(call);
  const std::string log = readFile(dir / "DTMF.DAT");
  EXPECT_TRUE(std::regex_match(log, std::regex(pattern))) << log;
}

}  // namespace tonalog::test
