// Unattended runs of the real program, with no terminal at all: standard
// input is the audio or nothing, each record comes out on standard output as
// it is logged, and the exit status tells a service manager what happened.
// Covered here: a stop by SIGTERM that keeps the open call, audio on a pipe
// with and without a header, a pipe that ends, the card that cannot be read
// on this machine, a log that cannot be written, and receiver options that
// cannot be used.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessHelpers.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kSox = "/usr/bin/sox";

// A record as the log holds it, any clock: keys, then time and date at columns 30 and 50.
std::string recordPattern(const std::string& keys) {
  return std::regex_replace(keys, std::regex(R"([*#])"), R"(\$&)") + " {" + std::to_string(29 - keys.size()) +
         "}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n";
}

// The log's records as standard output shows them: the same bytes with a plain line feed.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Checks that the log holds exactly the records of `calls`, in order, and that standard output showed them.
void expectRecords(const std::filesystem::path& log, const std::string& out,
                   const std::vector<std::string>& calls) {
  std::string pattern;
  for (const std::string& keys : calls) pattern += recordPattern(keys);
  const std::string records = readFile(log);
  EXPECT_TRUE(std::regex_match(records, std::regex(pattern))) << records;
  EXPECT_EQ(out, withoutCarriageReturns(records));
}

// A pipe whose write end stays with the test (and is not inherited by the program).
struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  }
  ~Pipe() {
    closeReadEnd();
    closeWriteEnd();
  }
  void closeReadEnd() { closeEnd(fds[0]); }
  void closeWriteEnd() { closeEnd(fds[1]); }
  static void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds[2] = {-1, -1};
};

// Writes `bytes` into the pipe from a thread of its own, as a radio program would.
std::thread feed(int fd, std::string bytes) {
  return std::thread([fd, bytes = std::move(bytes)] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
}

RedirectedRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& dir) {
  writeFile(dir / "empty", "");
  return runRedirected(program, arguments, dir, dir / "empty");
}

TEST(Unattended, StopBySigtermKeepsTheOpenCallInTheLogAndOnStandardOutput) {
  TempDir dir;
  // "0142" is tagged in the very pass that hears the 7 (its 50th idle pass),
  // so once its record is out, the 7 is held and its call open, with no
  // check point between: the stop that follows finds it there.
  writeFile(dir.path() / "calls.script",
            "idle x10\n"
            "tone 0 x3\nidle x3\ntone 1 x3\nidle x3\ntone 4 x3\nidle x3\ntone 2 x3\nidle x50\n"
            "tone 7\n");
  PipedRun run(TONALOG_BINARY,
               {"--unattended", "--port", "0x378", "--delay", "50", "--receiver", "script:calls.script",
                "--log", "calls.log"},
               dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(run.waitForLines(1)) << run.out() << run.err();
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
  expectRecords(dir.path() / "calls.log", run.out(), {"0142", "7"});
  EXPECT_EQ(run.err(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DTMF.DAT"));
}

// The delay the calibration gives for about half a second with this receiver, measured with no terminal as
// the unattended run will be.
std::string delayForHalfASecond(const std::string& receiver, const std::filesystem::path& dir) {
  const RedirectedRun run = runTool(TONALOG_BINARY, {"--calibrate", "0x379", "--receiver", receiver}, dir);
  std::smatch match;
  static const std::regex kOneSecond("delay for about 0\\.5 s:  ([0-9]+)");
  if (!std::regex_search(run.out, match, kOneSecond)) {
    ADD_FAILURE() << "no delay for half a second in:\n" << run.out << run.err;
    return "100000";
  }
  return match[1];
}

// Audio on standard input, converted by sox from a generated recording of two calls eight seconds apart.
TEST(Unattended, AudioOnAPipeWithAndWithoutAHeader) {
  if (!std::filesystem::exists(kSox)) GTEST_SKIP() << "sox is not installed (script/bootstrap installs it)";
  struct Case {
    const char* form;                  // what sox writes
    std::vector<std::string> soxType;  // sox's options for it
    const char* receiver;
    bool pipeStaysOpen;  // else the pipe ends after the audio, as when the radio program stops
  };
  const Case cases[] = {
      {"WAV", {"-t", "wav"}, "audio:-", true},
      {"raw", {"-t", "raw", "-e", "signed", "-b", "16", "-L"}, "audio:-,raw,rate=22050", false},
  };
  TempDir dir;
  const RedirectedRun generated =
      runTool(TONALOG_DTMFGEN_BINARY, {"-o", "calls.wav", "--gap", "8000", "--snr", "30", "555-0142", "1#"},
              dir.path());
  ASSERT_EQ(generated.status, ExitStatus::exitedWith(0)) << generated.err;
  const std::string delay = delayForHalfASecond("audio:calls.wav", dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::vector<std::string> convert{"calls.wav", "-r", "22050"};
    convert.insert(convert.end(), c.soxType.begin(), c.soxType.end());
    convert.push_back("line");
    ASSERT_EQ(runTool(kSox, convert, dir.path()).status, ExitStatus::exitedWith(0));
    std::filesystem::remove(dir.path() / "DTMF.DAT");
    Pipe audio;
    PipedRun run(TONALOG_BINARY, {"--unattended", "--port", "2", "--delay", delay, "--receiver", c.receiver},
                 dir.path(), audio.fds[0]);
    audio.closeReadEnd();
    std::thread sender = feed(audio.fds[1], readFile(dir.path() / "line"));
    sender.join();
    if (c.pipeStaysOpen) {
      ASSERT_TRUE(run.waitForLines(2, std::chrono::seconds(60))) << run.out() << run.err();
      run.sendSignal(SIGTERM);
      EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
      EXPECT_EQ(run.err(), "");
    } else {
      audio.closeWriteEnd();
      EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), ExitStatus::exitedWith(1)) << run.err();
      EXPECT_EQ(run.err().rfind("tonalog: Device I/O error in audio from standard input\n", 0), 0u)
          << run.err();
      EXPECT_NE(run.err().find("the program sending the audio ended"), std::string::npos) << run.err();
    }
    expectRecords(dir.path() / "DTMF.DAT", run.out(), {"5550142", "1#"});
  }
}

// The calls of one recording, heard live by the unattended run and found by
// batch decoding: the same calls with the same fields, times aside (a live
// run's times come from the clock as it plays).
TEST(Unattended, JsonlGivesTheCallsThatBatchDecodingFinds) {
  TempDir dir;
  const RedirectedRun generated =
      runTool(TONALOG_DTMFGEN_BINARY,
              {"-o", "calls.wav", "--gap", "1500", "555-0123", "*#ABCD", "18005551212"}, dir.path());
  ASSERT_EQ(generated.status, ExitStatus::exitedWith(0)) << generated.err;
  const RedirectedRun decoded =
      runTool(TONALOG_BINARY, {"--decode", "calls.wav", "--gap", "0.5", "--format", "jsonl"}, dir.path());
  ASSERT_EQ(decoded.status, ExitStatus::exitedWith(0)) << decoded.err;
  // Half a second at the default pace; the line is silent after the recording, until the stop.
  PipedRun live(TONALOG_BINARY,
                {"--unattended", "--port", "1", "--delay", "5000", "--receiver", "audio:calls.wav",
                 "--format", "jsonl", "--log", "calls.log"},
                dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(live.waitForLines(3, std::chrono::seconds(60))) << live.out() << live.err();
  live.sendSignal(SIGTERM);
  EXPECT_EQ(live.waitForExit(), ExitStatus::exitedWith(0)) << live.err();
  const auto calls = [](const std::string& lines) {
    std::vector<nlohmann::json> parsed;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  };
  const std::vector<nlohmann::json> fromDecode = calls(decoded.out);
  const std::vector<nlohmann::json> fromLive = calls(live.out());
  ASSERT_EQ(fromDecode.size(), 3u) << decoded.out;
  ASSERT_EQ(fromLive.size(), fromDecode.size()) << live.out();
  for (std::size_t c = 0; c < fromDecode.size(); ++c) {
    for (const char* field : {"line", "file", "keys"})
      EXPECT_EQ(fromLive[c][field], fromDecode[c][field]) << c;
    ASSERT_EQ(fromLive[c]["tones"].size(), fromDecode[c]["tones"].size()) << c;
    for (std::size_t k = 0; k < fromDecode[c]["tones"].size(); ++k) {
      EXPECT_EQ(fromLive[c]["tones"][k]["key"], fromDecode[c]["tones"][k]["key"]) << c << " " << k;
      EXPECT_EQ(fromLive[c]["tones"][k]["level"], fromDecode[c]["tones"][k]["level"]) << c << " " << k;
    }
    std::vector<std::string> liveFields, decodeFields;
    for (const auto& [name, value] : fromLive[c].items()) liveFields.push_back(name);
    for (const auto& [name, value] : fromDecode[c].items()) decodeFields.push_back(name);
    EXPECT_EQ(liveFields, decodeFields);  // one schema, in one order
  }
  // The log holds the records, whatever standard output shows.
  const std::string records = readFile(dir.path() / "calls.log");
  EXPECT_TRUE(std::regex_match(
      records, std::regex(recordPattern("5550123") + recordPattern("*#ABcD") + recordPattern("18005551212"))))
      << records;
}

// Runs that cannot work end at once, with status 1 and the reason on standard error, and nothing logged.
TEST(Unattended, AReceiverOrLogThatCannotWorkEndsAtOnceWithStatusOne) {
  struct Case {
    std::vector<std::string> more;
    const char* firstLine;
    const char* advice;
  };
  const Case cases[] = {
      {{}, "tonalog: Device unavailable at port 379\n", "modprobe parport_pc ppdev"},
      {{"--receiver", "script:idle.script", "--log", "no/such/folder/calls.log"},
       "tonalog: Path not found in no/such/folder/calls.log\n",
       "check that its folder exists"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.path() / "idle.script", "idle\n");
    std::vector<std::string> arguments{"--unattended", "--port", "2", "--delay", "10000"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const RedirectedRun run = runTool(TONALOG_BINARY, arguments, dir.path());
    ASSERT_TRUE(run.finished) << c.firstLine;
    EXPECT_EQ(run.status, ExitStatus::exitedWith(1)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.firstLine, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.advice), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "DTMF.DAT"));
  }
}

// Receiver descriptions that cannot be used, each refused before anything runs with a message naming the
// fault.
TEST(Unattended, ReceiverOptionsThatCannotBeUsedEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--receiver", "audio:calls.wav,detectr=spandsp"},
       "tonalog: unknown option 'detectr=spandsp' (options: "},
      {{"--receiver", "audio:calls.wav,detector=fast"},
       "tonalog: bad value in option 'detector=fast': use detector=goertzel or detector=spandsp\n"},
      {{"--receiver", "audio:-,raw,rate=22050,format=s24"},
       "tonalog: bad value in option 'format=s24': use s16le, s8, u8 or f32le\n"},
      {{"--receiver", "audio:-,raw"},
       "tonalog: option raw needs the rate of the audio, e.g. raw,rate=22050\n"},
      {{"--receiver", "audio:calls.wav,channel=3"},
       "tonalog: audio file 'calls.wav' has 1 channel, so option channel=3 names none of them\n"},
      {{"--receiver", "audio:missing.wav"},
       "tonalog: cannot read audio file 'missing.wav': No such file or directory\n"},
      {{"--receiver", "audio:-", "--interactive"}, "tonalog: unknown option '--interactive'\n"},
  };
  TempDir dir;
  ASSERT_EQ(runTool(TONALOG_DTMFGEN_BINARY, {"-o", "calls.wav", "1"}, dir.path()).status,
            ExitStatus::exitedWith(0));
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--unattended", "--port", "2", "--delay", "10000"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RedirectedRun run = runTool(TONALOG_BINARY, arguments, dir.path());
    EXPECT_EQ(run.status, ExitStatus::exitedWith(2)) << c.message;
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(run.out, "");
  }
  // In a run with the dialogue the keyboard reads standard input, so the audio cannot.
  const RedirectedRun dialogue = runTool(TONALOG_BINARY, {"--receiver", "audio:-"}, dir.path());
  EXPECT_EQ(dialogue.status, ExitStatus::exitedWith(2));
  EXPECT_NE(dialogue.err.find("use it with --unattended"), std::string::npos) << dialogue.err;
}

}  // namespace
}  // namespace tonalog::test
