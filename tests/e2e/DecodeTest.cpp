// tonalog --decode on recordings made by dtmfgen: the keys, calls divided by
// the gap, each output format placed in time by --start, recordings that
// are truncated or missing, standard input, a log appended to, the options
// of every recording checked first, the line of a channel heard alone, the
// closing line on standard error, and the demo recording.
//
// The recording holds three calls, 5550123, *#ABCD and 18005551212: tones of
// 80 ms every 160 ms from 0.5 s, calls 3 s apart (from the end of a call's
// last tone to the start of the next call's first). The receiver decides
// each tone's start and end 32 ms after the tone's own (a look every 4 ms,
// four looks to start, eight to end), so the calls run from 0.532 s to
// 1.572 s, 4.572 s to 5.452 s and 8.452 s to 10.132 s.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessHelpers.h"

namespace tonalog::test {
namespace {

// Runs a program in `dir` with standard input from `input` (a file in `dir`, empty when not there).
RedirectedRun runIn(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                    const std::string& input = "empty") {
  if (!std::filesystem::exists(dir / input)) writeFile(dir / input, "");
  return runRedirected(arguments.front(), std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                       dir, dir / input);
}

// tonalog --decode with the arguments, in Berlin's time zone, from 12:00 UTC on 1 May 2024 unless told
// otherwise.
RedirectedRun decode(const std::filesystem::path& dir, std::vector<std::string> arguments,
                     const std::string& input = "empty") {
  arguments.insert(arguments.begin(), {"/usr/bin/env", "TZ=Europe/Berlin", TONALOG_BINARY, "--decode"});
  return runIn(dir, arguments, input);
}

// A folder with the recording of three calls in calls.wav.
class Decode : public ::testing::Test {
 protected:
  void SetUp() override {
    const RedirectedRun made = runIn(dir_.path(), {TONALOG_DTMFGEN_BINARY, "-o", "calls.wav", "--gap", "3000",
                                                   "555-0123", "*#ABCD", "18005551212"});
    ASSERT_EQ(made.status, ExitStatus::exitedWith(0)) << made.err;
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Sends the first six seconds of calls.wav to a run that decodes
  // `recordings` (standard input among them), and breaks it once all of it is heard.
  void expectBreakKeepsCalls(const std::vector<std::string>& recordings);

 private:
  TempDir dir_;
};

const std::string kStart = "--start=2024-05-01T12:00:00Z";
// The closing line of a run of calls.wav alone.
const std::string kOneRecordingSummary =
    "tonalog: 1 recording, 3 calls, 0 not read to the end, 0 with no calls\n";

TEST_F(Decode, CallsEndWhereTheSilenceReachesTheGap) {
  struct Case {
    const char* gap;
    std::string records;  // tagged at the end of a call's last key plus the gap, as a live run would
  };
  const Case cases[] = {
      {"2.9",
       "5550123                      14:00:04            05-01-2024\r\n"
       "*#ABcD                       14:00:08            05-01-2024\r\n"
       "18005551212                  14:00:13            05-01-2024\r\n"},
      {"3",  // a silence as long as the gap ends the call, as the idle count reaching the delay does
       "5550123                      14:00:05            05-01-2024\r\n"
       "*#ABcD                       14:00:08            05-01-2024\r\n"
       "18005551212                  14:00:13            05-01-2024\r\n"},
      {"3.1", "5550123*#ABcD18005551212     14:00:13            05-01-2024\r\n"},
  };
  for (const Case& c : cases) {
    const RedirectedRun run = decode(dir(), {"calls.wav", kStart, "--gap", c.gap});
    EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << c.gap;
    EXPECT_EQ(run.out, c.records) << c.gap;
    EXPECT_EQ(run.err, c.gap == std::string("3.1")
                           ? "tonalog: 1 recording, 1 call, 0 not read to the end, 0 with no calls\n"
                           : kOneRecordingSummary)
        << c.gap;
  }
}

TEST_F(Decode, CsvAndJsonlPlaceCallsAndKeysFromTheStart) {
  const RedirectedRun csv = decode(dir(), {"calls.wav", kStart, "--format", "csv"});
  EXPECT_EQ(csv.out,
            "start,end,keys,file,position,line\r\n"
            "2024-05-01T14:00:00.532+02:00,2024-05-01T14:00:01.572+02:00,5550123,calls.wav,0.532,1\r\n"
            "2024-05-01T14:00:04.572+02:00,2024-05-01T14:00:05.452+02:00,*#ABCD,calls.wav,4.572,1\r\n"
            "2024-05-01T14:00:08.452+02:00,2024-05-01T14:00:10.132+02:00,18005551212,calls.wav,8.452,1\r\n");
  const RedirectedRun jsonl =
      decode(dir(), {"--format=jsonl", "calls.wav", "--start", "2024-05-01T14:00:01+02:00"});
  const std::string second = jsonl.out.substr(jsonl.out.find('\n') + 1);
  const nlohmann::json call = nlohmann::json::parse(second.substr(0, second.find('\n')));
  EXPECT_EQ(call["start"], "2024-05-01T14:00:05.572+02:00");
  EXPECT_EQ(call["end"], "2024-05-01T14:00:06.452+02:00");
  EXPECT_EQ(call["keys"], "*#ABCD");
  EXPECT_EQ(call["file"], "calls.wav");
  EXPECT_EQ(call["line"], "1");
  EXPECT_EQ(call["position"], 4.572);
  const double starts[] = {4.572, 4.732, 4.892, 5.052, 5.212, 5.372};
  ASSERT_EQ(call["tones"].size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(call["tones"][k]["key"], std::string(1, "*#ABCD"[k])) << k;
    EXPECT_EQ(call["tones"][k]["position"], starts[k]) << k;
    EXPECT_EQ(call["tones"][k]["duration"], 0.08) << k;
    EXPECT_TRUE(call["tones"][k]["level"].is_null()) << k;
  }
  EXPECT_EQ(call["tones"][0]["at"], call["start"]);
  EXPECT_EQ(std::count(jsonl.out.begin(), jsonl.out.end(), '\n'), 3);
}

TEST_F(Decode, WithoutAStartARecordingEndsWhenItsFileWasLastWritten) {
  // The file is 11.1 s long (0.5 s before the calls, 1 s after), so it began 11.1 s before 12:00:10 UTC.
  const RedirectedRun touched = runIn(dir(), {"/usr/bin/touch", "-d", "2024-05-01T12:00:10Z", "calls.wav"});
  ASSERT_EQ(touched.status, ExitStatus::exitedWith(0)) << touched.err;
  const RedirectedRun run = decode(dir(), {"calls.wav", "--format", "csv"});
  EXPECT_NE(
      run.out.find(
          "\r\n2024-05-01T13:59:59.432+02:00,2024-05-01T14:00:00.472+02:00,5550123,calls.wav,0.532,1\r\n"),
      std::string::npos)
      << run.out;
}

TEST_F(Decode, TruncatedAndMissingRecordingsKeepTheCallsFoundAndFailTheRun) {
  // The first six seconds of the recording (16-bit samples after a 44-byte header): two calls.
  const std::string whole = readFile(dir() / "calls.wav");
  writeFile(dir() / "cut.wav", whole.substr(0, 44 + 6 * 8000 * 2));
  // A key far too faint to be heard: a recording read to its end with no call in it.
  ASSERT_EQ(runIn(dir(), {TONALOG_DTMFGEN_BINARY, "-o", "faint.wav", "--level", "-90", "1"}).status,
            ExitStatus::exitedWith(0));
  const RedirectedRun run = decode(dir(), {"cut.wav", "missing.wav", "faint.wav", "calls.wav", "--gap", "2"});
  EXPECT_EQ(run.status, ExitStatus::exitedWith(1));
  EXPECT_EQ(run.err,
            "tonalog: cut.wav is truncated: its sound ends after 6.0 s, before the length its header gives; "
            "the calls heard are kept\n"
            "tonalog: cannot read audio file 'missing.wav': No such file or directory\n"
            "tonalog: 4 recordings, 5 calls, 2 not read to the end, 1 with no calls\n");
  const std::regex records(
      "5550123 +.{30}\r\n\\*#ABcD +.{30}\r\n"
      "5550123 +.{30}\r\n\\*#ABcD +.{30}\r\n18005551212 +.{30}\r\n");
  EXPECT_TRUE(std::regex_match(run.out, records)) << run.out;
}

TEST_F(Decode, StandardInputIsHeardLikeTheFile) {
  const RedirectedRun fromFile = decode(dir(), {"calls.wav", kStart, "--format", "csv"});
  const RedirectedRun fromInput = decode(dir(), {"-", kStart, "--format", "csv"}, "calls.wav");
  EXPECT_EQ(fromInput.status, ExitStatus::exitedWith(0)) << fromInput.err;
  EXPECT_EQ(fromInput.out, std::regex_replace(fromFile.out, std::regex(",calls\\.wav,"), ",-,"));
  // Headerless audio on standard input: `-` with its form after commas, as a receiver takes it (the
  // recording's 16-bit samples at 8000 Hz, after its 44-byte header); the file is named "-" all the same.
  writeFile(dir() / "calls.raw", readFile(dir() / "calls.wav").substr(44));
  const RedirectedRun raw = decode(dir(), {"-,raw,rate=8000", kStart, "--format", "csv"}, "calls.raw");
  EXPECT_EQ(raw.status, ExitStatus::exitedWith(0)) << raw.err;
  EXPECT_EQ(raw.out, fromInput.out);
  // A recording that breaks off on standard input is truncated there too.
  const std::string whole = readFile(dir() / "calls.wav");
  writeFile(dir() / "cut.wav", whole.substr(0, 44 + 6 * 8000 * 2));
  const RedirectedRun cut = decode(dir(), {"-"}, "cut.wav");
  EXPECT_EQ(cut.status, ExitStatus::exitedWith(1));
  EXPECT_EQ(
      cut.err,
      "tonalog: standard input is truncated: its sound ends after 6.0 s, before the length its header gives; "
      "the calls heard are kept\n"
      "tonalog: 1 recording, 2 calls, 1 not read to the end, 0 with no calls\n");
}

TEST_F(Decode, TheLogIsAppendedToAndGetsOneHeader) {
  const RedirectedRun shown = decode(dir(), {"calls.wav", kStart});
  for (const char* format : {"dat", "csv"}) {
    const std::string log = std::string("calls.") + format;
    for (int run = 0; run < 2; ++run) {
      const RedirectedRun logged = decode(dir(), {"calls.wav", kStart, "--log", log, "--format", format});
      EXPECT_EQ(logged.status, ExitStatus::exitedWith(0)) << logged.err;
      EXPECT_EQ(logged.out, "");
    }
    const std::string text = readFile(dir() / log);
    if (std::string(format) == "dat") {
      EXPECT_EQ(text, shown.out + shown.out);
    } else {
      EXPECT_EQ(text.rfind("start,end,keys,file,position,line\r\n", 0), 0u);
      EXPECT_EQ(text.find("start,", 1), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    }
  }
}

// Every recording's options are checked before any is decoded: a mistake in
// the last one is a usage error that names it, and nothing is decoded.
TEST_F(Decode, AnOptionThatCannotBeUsedIsFoundBeforeAnyRecordingIsDecoded) {
  const RedirectedRun run = decode(dir(), {"calls.wav", "calls.wav,detector=foo", "--log", "calls.log"});
  EXPECT_EQ(run.status, ExitStatus::exitedWith(2));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tonalog: calls.wav,detector=foo: bad value in option 'detector=foo': use detector=goertzel or "
            "detector=spandsp\nTry 'tonalog --help' for more information.\n");
  EXPECT_FALSE(std::filesystem::exists(dir() / "calls.log"));
}

// A channel heard alone is the line the calls name; the file is named as it is.
TEST_F(Decode, AChannelHeardAloneIsTheCallsLine) {
  ASSERT_EQ(runIn(dir(), {TONALOG_DTMFGEN_BINARY, "-o", "stereo.wav", "--channels", "2", "42"}).status,
            ExitStatus::exitedWith(0));
  const RedirectedRun run =
      decode(dir(), {"stereo.wav,channel=2", "stereo.wav", kStart, "--format", "jsonl"});
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
  const std::size_t firstEnd = run.out.find('\n');
  const nlohmann::json second = nlohmann::json::parse(run.out.substr(0, firstEnd));
  const nlohmann::json mixed = nlohmann::json::parse(run.out.substr(firstEnd + 1));
  EXPECT_EQ(second["line"], "2");
  EXPECT_EQ(second["file"], "stereo.wav");
  EXPECT_EQ(second["keys"], "42");
  EXPECT_EQ(mixed["line"], "1");
}

// The demo recording's three calls are 3 s apart, more than the default gap
// of 2 s, so decoding finds three calls with no --gap; and the recording is
// the one dtmfgen makes from the arguments here, so it can be made again.
TEST(DecodeDemo, TheDemoRecordingHoldsThreeCallsApartByMoreThanTheDefaultGap) {
  const std::filesystem::path demo = std::filesystem::path(TONALOG_SOURCE_DIR) / "samples" / "demo-calls.wav";
  TempDir dir;
  const RedirectedRun run = decode(dir.path(), {demo.string(), kStart});
  EXPECT_EQ(run.status, ExitStatus::exitedWith(0)) << run.err;
  const std::regex records("15558675309 +.{30}\r\n5550142 +.{30}\r\n\\*72c# +.{30}\r\n");
  EXPECT_TRUE(std::regex_match(run.out, records)) << run.out;
  EXPECT_EQ(run.err, kOneRecordingSummary);
  const RedirectedRun made = runIn(dir.path(), {TONALOG_DTMFGEN_BINARY, "--snr", "30", "--gap", "3000", "-o",
                                                "demo.wav", "1-555-867-5309", "555-0142", "*72-C#"});
  ASSERT_EQ(made.status, ExitStatus::exitedWith(0)) << made.err;
  EXPECT_TRUE(readFile(dir.path() / "demo.wav") == readFile(demo)) << "samples/demo-calls.wav differs";
}

// A break while standard input is silent (its sender went quiet, the pipe
// still open): the call still open is written whole to the log beside the
// ones before it, and the run ends with status 1 and a message, not by the
// signal itself. With more jobs, the recordings after it, decoded meanwhile
// by the others, are left out, as one job would not have reached them; and
// the calls of the recording being written go out as they are found.
TEST_F(Decode, ABreakWhileStandardInputIsSilentKeepsEveryCallWhole) {
  const std::vector<std::string> runs[] = {{"-"}, {"--jobs", "2", "-", "calls.wav", "calls.wav"}};
  for (const std::vector<std::string>& recordings : runs) {
    std::filesystem::remove(dir() / "calls.jsonl");
    expectBreakKeepsCalls(recordings);
  }
}

void Decode::expectBreakKeepsCalls(const std::vector<std::string>& recordings) {
  // The first six seconds: the first call, and the second one still open when the sender goes quiet.
  const std::string sent = readFile(dir() / "calls.wav").substr(0, 44 + 6 * 8000 * 2);
  int input[2];
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_GE(::fcntl(input[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(sent.size()));
  EXPECT_EQ(::write(input[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::vector<std::string> arguments = {"--decode", "--format", "jsonl", "--log", "calls.jsonl", kStart};
  arguments.insert(arguments.end(), recordings.begin(), recordings.end());
  PipedRun run(TONALOG_BINARY, arguments, dir(), input[0]);
  ::close(input[0]);
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  const auto unread = [&] {
    int bytes = 0;
    return ::ioctl(input[1], FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  const auto logLines = [&] {
    const std::filesystem::path log = dir() / "calls.jsonl";
    if (!std::filesystem::exists(log)) return 0L;
    const std::string text = readFile(log);
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  };
  while ((unread() != 0 || logLines() < 1) && std::chrono::steady_clock::now() < deadline) ::usleep(10'000);
  EXPECT_EQ(logLines(), 1) << "the first call is logged as soon as it is found";
  ::usleep(300'000);  // all it was sent is heard: it waits for more
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(1)) << run.err();
  ::close(input[1]);

  EXPECT_EQ(run.err(),
            "tonalog: standard input: stopped by SIGTERM after 6.0 s of audio; the calls heard before it are "
            "kept, the rest is not read\n"
            "tonalog: 1 recording, 2 calls, 1 not read to the end, 0 with no calls\n");
  std::istringstream lines(readFile(dir() / "calls.jsonl"));
  std::vector<std::string> keys;
  for (std::string line; std::getline(lines, line);) keys.push_back(nlohmann::json::parse(line)["keys"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"5550123", "*#ABCD"}));
}

}  // namespace
}  // namespace tonalog::test
