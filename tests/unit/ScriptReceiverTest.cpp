// The script receiver: its format, its errors, and the order of its values.
#include "decoder/ScriptReceiver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "FileTestSupport.h"
#include "base/BreakRequest.h"

namespace tonalog {
namespace {

std::vector<std::uint8_t> play(const std::string& script, int reads) {
  ScriptReceiver receiver(ScriptReceiver::parse(script, "test.script"));
  std::vector<std::uint8_t> values;
  for (int i = 0; i < reads; ++i) values.push_back(receiver.readPortByte(889));
  return values;
}

TEST(ScriptReceiver, EntriesRepeatAndTheLastValueRepeatsForEver) {
  const std::string script =
      "# a call\n"
      "\n"
      "idle x2\n"
      "tone 1 x3   # held for three reads\n"
      "0x80\n"
      "tone #\n"
      "tone C\n"
      "  7  \n";
  EXPECT_EQ(play(script, 11), (std::vector<std::uint8_t>{255, 255, 8, 8, 8, 128, 96, 120, 7, 7, 7}));
}

TEST(ScriptReceiver, ToneBytesCarryTheKeysCodeWithTheStrobeLow) {
  const std::string keys = "0123456789ABCD*#";
  const std::vector<std::uint8_t> expected{80, 8, 16, 24, 32, 40, 48, 56, 64, 72, 104, 112, 120, 0, 88, 96};
  std::string script;
  for (char k : keys) script += std::string("tone ") + k + "\n";
  EXPECT_EQ(play(script, 16), expected);
}

TEST(ScriptReceiver, BadLinesAreNamedWithFileAndLine) {
  struct Case {
    const char* script;
    const char* start;
  };
  const Case cases[] = {
      {"idle\n256\n", "test.script:2: '256' is not a byte"},
      {"tone\n", "test.script:1: 'tone' needs a key"},
      {"tone E\n", "test.script:1: 'E' is not a key"},
      {"idle x0\n", "test.script:1: 'x0' is not a repeat count"},
      {"idle 5\n", "test.script:1: '5' is not a repeat count"},
      {"idle x3 more\n", "test.script:1: unexpected 'more'"},
      {"0x\n", "test.script:1: '0x' is not a byte"},
      {"-1\n", "test.script:1: '-1' is not a byte"},
      {"# only a comment\n\n", "test.script: the script has no entries"},
      // a file's bytes never reach the terminal raw, and a huge word gives a short message
      {"tone \x1b[2J\n", "test.script:1: '\\x1b[2J' is not a key"},
      {"idle x\x07\x9b\n", "test.script:1: 'x\\x07\\x9b' is not a repeat count"},
  };
  for (const Case& c : cases) {
    try {
      ScriptReceiver::parse(c.script, "test.script");
      ADD_FAILURE() << "no error for " << c.script;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.start, 0), 0u) << e.what();
    }
  }
}

TEST(ScriptReceiver, AHugeWordIsCutShortInItsMessage) {
  const std::string word(10'000'000, 'w');
  try {
    ScriptReceiver::parse(word + "\n", "test.script");
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(std::string(e.what()), "test.script:1: '" + std::string(40, 'w') +
                                         "'... is not a byte (0-255 or 0x00-0xFF), 'tone K' or 'idle'");
  }
}

// Only a regular file of at most 64 MB is read: a FIFO would block the start
// and a device such as /dev/zero would never end.
TEST(ScriptReceiver, OnlyARegularFileUpTo64MegabytesIsAScript) {
  const testing::TemporaryFolder folder;
  ::mkfifo("fifo.script", 0600);
  {
    std::ofstream big("big.script", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(ScriptReceiver::kMaxScriptBytes));
    big << "\n";
  }
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"fifo.script", "fifo.script: a script must be a regular file"},
      {"/dev/zero", "/dev/zero: a script must be a regular file"},
      {"big.script", "big.script: the script is larger than 64 MB"},
      {"bad\x1bname", "bad\\x1bname: cannot open the script file: No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      ScriptReceiver::fromFile(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ScriptReceiver, AFileThatCannotBeReadIsNamed) {
  const auto dir = std::filesystem::temp_directory_path();
  for (const std::string& path : {(dir / "tonalog-no-such.script").string(), dir.string()}) {
    try {
      ScriptReceiver::fromFile(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ":", 0), 0u) << e.what();
    }
  }
}

// A signal that asks the program to end while a long script loads is not
// kept waiting for the end of the script: the loading stops.
TEST(ScriptReceiver, ABreakStopsTheLoadingOfALongScript) {
  const testing::TemporaryFolder folder;
  std::ofstream("long.script") << [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "tone 5\nidle x4\n";
    return text;
  }();
  BreakRequest::raise(SIGTERM);
  std::string message;
  try {
    ScriptReceiver::fromFile("long.script");
  } catch (const ScriptError& error) {
    message = error.what();
  }
  BreakRequest::clear();
  EXPECT_EQ(message, "long.script: loading stopped by a break");
  EXPECT_NO_THROW(ScriptReceiver::fromFile("long.script"));
}

}  // namespace
}  // namespace tonalog
