// tonalog --decode on several jobs, with each channel of a file as a line,
// and with a list of recordings: jobs change nothing in what comes out (the
// calls, the messages, the closing line and the status are those of one
// job), a file's channels come out one line after the other, and a list
// adds its recordings after those of the command line.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessHelpers.h"

namespace tonalog::test {
namespace {

const std::string kStart = "--start=2024-05-01T12:00:00Z";

class DecodeJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    make({"-o", "calls.wav", "--gap", "3000", "555-0123", "*#ABCD", "18005551212"});
    make({"-o", "short.wav", "42"});
  }
  // dtmfgen with the arguments, in the folder.
  void make(const std::vector<std::string>& arguments) {
    const RedirectedRun made = run(TONALOG_DTMFGEN_BINARY, arguments);
    ASSERT_EQ(made.status, ExitStatus::exitedWith(0)) << made.err;
  }
  // A program in the folder, with standard input from `input` (a file there; empty when none).
  RedirectedRun run(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& input = "") {
    const std::filesystem::path from = input.empty() ? dir() / "empty" : dir() / input;
    if (input.empty()) writeFile(from, "");
    return runRedirected(program, arguments, dir(), from);
  }
  // tonalog --decode with the arguments, in Berlin's time zone.
  RedirectedRun decode(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"TZ=Europe/Berlin", TONALOG_BINARY, "--decode"});
    return run("/usr/bin/env", arguments, input);
  }
  // The 16-bit samples of a mono WAV that dtmfgen made, after its 44-byte header.
  std::string samples(const std::string& file) { return readFile(dir() / file).substr(44); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A 16-bit 8000 Hz WAV file of `channels` channels, each the samples of one
// of `lines` (16-bit mono, little-endian), the shorter ones padded with silence.
std::string multiChannelWav(const std::vector<std::string>& lines) {
  std::size_t frames = 0;
  for (const std::string& line : lines) frames = std::max(frames, line.size() / 2);
  std::string data(frames * lines.size() * 2, '\0');
  for (std::size_t c = 0; c < lines.size(); ++c)
    for (std::size_t f = 0; f < lines[c].size() / 2; ++f)
      data.replace((f * lines.size() + c) * 2, 2, lines[c], f * 2, 2);
  const auto number = [](std::uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const auto channels = static_cast<std::uint32_t>(lines.size());
  return "RIFF" + number(static_cast<std::uint32_t>(36 + data.size()), 4) + "WAVEfmt " + number(16, 4) +
         number(1, 2) + number(channels, 2) + number(8000, 4) + number(8000 * 2 * channels, 4) +
         number(2 * channels, 2) + number(16, 2) + "data" +
         number(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// A folder of recordings that read to the end, one truncated, one in no
// format, one missing, one a directory, a file's channels as lines and
// standard input, many times over so that the jobs run far ahead of the
// writer: one job and four give the same bytes on standard output, on
// standard error and in the log, and the same status, in every format, placed
// in time by --start (each recording starting where the one before ended,
// also across a change of the clocks) or by the files.
TEST_F(DecodeJobs, FourJobsGiveWhatOneJobGives) {
  writeFile(dir() / "cut.wav", readFile(dir() / "calls.wav").substr(0, 44 + 6 * 8000 * 2));
  writeFile(dir() / "noise.wav", "not a recording\n");
  std::filesystem::create_directory(dir() / "folder.wav");
  writeFile(dir() / "two.wav", multiChannelWav({samples("short.wav"), samples("calls.wav")}));
  std::vector<std::string> recordings = {"cut.wav", "noise.wav", "missing.wav", "folder.wav"};
  for (int copy = 0; copy < 12; ++copy) {
    for (const char* recording : {"calls.wav", "short.wav", "two.wav,lines", "cut.wav,nodialtone"})
      recordings.push_back(recording);
  }
  struct Case {
    std::vector<std::string> options;
    const char* first;  // standard input begins when it is decoded, unless --start says when
  };
  const Case cases[] = {
      {{"--format", "dat", kStart}, "-"},
      {{"--format", "jsonl", kStart}, "-"},
      {{"--format", "csv"}, "short.wav"},
      // Berlin's clocks go from 2:00 to 3:00 while the recordings play: every stamp after is in summer time.
      {{"--format", "dat", "--start=2024-03-31T00:58:00Z"}, "-"},
      {{"--format", "jsonl", "--log", "calls.jsonl", kStart}, "-"},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.options);
    RedirectedRun runs[2];
    std::string logs[2];
    for (int j = 0; j < 2; ++j) {
      std::vector<std::string> arguments = c.options;
      arguments.push_back(j == 0 ? "--jobs=1" : "--jobs=4");
      arguments.push_back(c.first);
      arguments.insert(arguments.end(), recordings.begin(), recordings.end());
      std::filesystem::remove(dir() / "calls.jsonl");
      runs[j] = decode(arguments, "short.wav");
      if (std::filesystem::exists(dir() / "calls.jsonl")) logs[j] = readFile(dir() / "calls.jsonl");
    }
    EXPECT_EQ(runs[0].status, ExitStatus::exitedWith(1)) << shown;
    EXPECT_EQ(runs[1].status, runs[0].status) << shown;
    EXPECT_TRUE(runs[1].out == runs[0].out) << shown << "\n" << runs[1].out;
    EXPECT_EQ(runs[1].err, runs[0].err) << shown;
    EXPECT_TRUE(logs[1] == logs[0]) << shown << "\n" << logs[1];
    EXPECT_NE(
        runs[0].err.find("tonalog: 53 recordings, 123 calls, 16 not read to the end, 0 with no calls\n"),
        std::string::npos)
        << shown << runs[0].err;
  }
}

// A break while a FIFO among the recordings waits for its sender ends the
// run there, on one job or two (the writer, which the signal reaches, opens
// the FIFO): the recording before it is kept, the one after it is not
// written, though a job may have decoded it.
TEST_F(DecodeJobs, ABreakInTheOpenOfAFifoEndsTheRunThere) {
  ASSERT_EQ(::mkfifo((dir() / "radio").c_str(), 0600), 0);
  for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
    PipedRun run(TONALOG_BINARY, {"--decode", jobs, "--format", "jsonl", "calls.wav", "radio", "calls.wav"},
                 dir(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(waitUntilSleepingIn(run.pid(), "wait_for_partner", std::chrono::seconds(20)))
        << jobs << ": it never waited for the FIFO's sender";
    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(1)) << jobs;
    EXPECT_EQ(run.err(),
              "tonalog: cannot read audio file 'radio': Interrupted system call\n"
              "tonalog: 2 recordings, 3 calls, 1 not read to the end, 0 with no calls\n")
        << jobs;
    EXPECT_EQ(std::count(run.out().begin(), run.out().end(), '\n'), 3) << jobs;
  }
}

// Each channel of a file is a line of its own: its calls name the channel's
// number as their line, and come channel after channel; a silent channel has
// no call; the file is one recording. Headerless audio tells its channels in
// its form.
TEST_F(DecodeJobs, EachChannelOfAFileWithLinesIsALine) {
  make({"-o", "other.wav", "--lead", "2000", "9#"});
  const std::string silence(8000 * 2, '\0');
  const std::string three = multiChannelWav({samples("calls.wav"), silence, samples("other.wav")});
  writeFile(dir() / "three.wav", three);
  writeFile(dir() / "three.raw", three.substr(44));
  for (const char* recording : {"three.wav,lines", "three.raw,raw,rate=8000,channels=3,lines"}) {
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
      const RedirectedRun run = decode({recording, jobs, kStart, "--format", "jsonl"});
      EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << recording << run.err;
      EXPECT_EQ(run.err, "tonalog: 1 recording, 4 calls, 0 not read to the end, 0 with no calls\n")
          << recording;
      std::vector<std::string> heard;
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        const nlohmann::json call = nlohmann::json::parse(line);
        heard.push_back(call["line"].get<std::string>() + " " + call["keys"].get<std::string>() + " " +
                        call["start"].get<std::string>());
      }
      EXPECT_EQ(heard,
                (std::vector<std::string>{
                    "1 5550123 2024-05-01T14:00:00.532+02:00", "1 *#ABCD 2024-05-01T14:00:04.572+02:00",
                    "1 18005551212 2024-05-01T14:00:08.452+02:00", "3 9# 2024-05-01T14:00:02.032+02:00"}))
          << recording << " " << jobs;
    }
  }
}

// A list adds its recordings after those of the command line, one a line or
// NUL-separated, from a file or standard input, its empty entries skipped:
// the run is the one with every recording on the command line.
TEST_F(DecodeJobs, AListAddsItsRecordingsAfterTheCommandLines) {
  using namespace std::string_literals;
  const RedirectedRun whole =
      decode({kStart, "--format", "csv", "calls.wav", "short.wav", "calls.wav,nodialtone", "short.wav"});
  ASSERT_EQ(whole.status, ExitStatus::exitedWith(0)) << whole.err;
  struct Case {
    std::string list;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"short.wav\n\ncalls.wav,nodialtone\nshort.wav"s, {"--files-from", "list"}},
      {"short.wav\ncalls.wav,nodialtone\n\nshort.wav\n"s, {"--files-from", "-"}},
      {"short.wav\0calls.wav,nodialtone\0\0short.wav\0"s, {"--files-from", "list", "--null"}},
      {"short.wav\0calls.wav,nodialtone\0short.wav"s, {"--null", "--files-from=-"}},
  };
  for (const Case& c : cases) {
    writeFile(dir() / "list", c.list);
    std::vector<std::string> arguments = {kStart, "--format", "csv", "calls.wav"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RedirectedRun listed = decode(arguments, "list");
    const std::string shown = ::testing::PrintToString(c.options);
    EXPECT_EQ(listed.status, whole.status) << shown;
    EXPECT_EQ(listed.out, whole.out) << shown;
    EXPECT_EQ(listed.err, whole.err) << shown;
  }
}

// A list that cannot be read fails the run before anything is decoded, with
// status 1 as for a recording that cannot be read; a recording in it that
// cannot be decoded is a mistake in what was asked, with status 2, naming
// the list and where in it.
TEST_F(DecodeJobs, AListThatCannotBeUsedIsSaidBeforeAnythingIsDecoded) {
  std::filesystem::create_directory(dir() / "folder");
  writeFile(dir() / "bad-option", "calls.wav\nshort.wav,detector=foo\n");
  writeFile(dir() / "input-twice", "calls.wav\n-\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--files-from", "missing"},
       1,
       "tonalog: cannot read the list of recordings 'missing': No such file or directory\n"},
      {{"--files-from", "folder"},
       1,
       "tonalog: cannot read the list of recordings 'folder': Is a directory\n"},
      {{"--files-from", "bad-option"},
       2,
       "tonalog: the list of recordings 'bad-option', line 2: short.wav,detector=foo: bad value in option "
       "'detector=foo': use detector=goertzel or detector=spandsp\n"
       "Try 'tonalog --help' for more information.\n"},
      {{"--files-from", "-"},
       2,
       "tonalog: the list of recordings on standard input, line 2: -: standard input is the list of "
       "recordings (--files-from -), so it cannot be a recording too\n"
       "Try 'tonalog --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"calls.wav", "--log", "calls.dat"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RedirectedRun run = decode(arguments, "input-twice");
    const std::string shown = ::testing::PrintToString(c.options);
    EXPECT_EQ(run.status, ExitStatus::exitedWith(c.status)) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
    EXPECT_FALSE(std::filesystem::exists(dir() / "calls.dat")) << shown;
  }
}

}  // namespace
}  // namespace tonalog::test
