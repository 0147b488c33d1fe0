// Unattended runs of the real program, with no terminal at all: standard
// input is the audio or nothing, each record comes out on standard output as
// it is logged, and the exit status tells a service manager what happened.
// Covered here: a stop by SIGTERM that keeps the open call, audio on a pipe
// with and without a header, a pipe that ends, a log that cannot be written
// and a recording without the channel asked for; and several lines in one
// run: the channels of one recording, several receivers, and a line that
// fails beside one that works.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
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
  // Standard error holds the start line alone.
  EXPECT_EQ(run.err(), "tonalog: listening to script:calls.script on line 1, logging to calls.log in " +
                           std::filesystem::canonical(dir.path()).string() +
                           "; 10000 passes a second, a call ends after 50 idle passes (0.005 s)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DTMF.DAT"));
}

// The service manager's end of the notification socket: a datagram socket
// bound in the test's folder, as systemd binds one for a unit of Type=notify.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) : path_(path.string()) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot bind " + path_);
  }
  ~NotifySocket() { ::close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& path() const { return path_; }
  // The next notice, or nothing when none comes within `timeout`.
  std::optional<std::string> next(std::chrono::milliseconds timeout = kDefaultTimeout) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Under systemd (Type=notify, WatchdogSec=) the run says it is ready once the
// receiver and the log have been checked, with its start line as the status;
// keeps the watchdog fed while it decodes; and says it is stopping at the
// end. A run that cannot start never says it is ready.
TEST(Unattended, TellsTheServiceManagerItIsReadyAliveAndStopping) {
  TempDir dir;
  writeFile(dir.path() / "idle.script", "idle\n");
  NotifySocket socket(dir.path() / "notify");
  // A keep-alive is due every 0.1 s.
  const std::vector<std::string> service{"NOTIFY_SOCKET=" + socket.path(), "WATCHDOG_USEC=200000",
                                         "WATCHDOG_PID"};
  PipedRun run(TONALOG_BINARY, {"--unattended", "--receiver", "script:idle.script"}, dir.path(),
               ::open("/dev/null", O_RDONLY | O_CLOEXEC), service);
  const std::optional<std::string> ready = socket.next();
  ASSERT_TRUE(ready) << run.err();
  EXPECT_EQ(*ready, "READY=1\nSTATUS=listening to script:idle.script on line 1, logging to DTMF.DAT in " +
                        std::filesystem::canonical(dir.path()).string() +
                        "; 10000 passes a second, a call ends after 2 s of silence (20000 idle passes)");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(socket.next(), "WATCHDOG=1") << i;
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
  std::optional<std::string> last;
  while (const std::optional<std::string> notice = socket.next(std::chrono::milliseconds(0))) last = notice;
  EXPECT_EQ(last, "STOPPING=1\nSTATUS=stopped");

  PipedRun failing(TONALOG_BINARY,
                   {"--unattended", "--receiver", "script:idle.script", "--log", "no/such/log"}, dir.path(),
                   ::open("/dev/null", O_RDONLY | O_CLOEXEC), service);
  EXPECT_EQ(failing.waitForExit(), ExitStatus::exitedWith(1)) << failing.err();
  EXPECT_EQ(socket.next(std::chrono::milliseconds(0)), std::nullopt);
}

// A signal that comes while the receiver is still being opened (here a FIFO
// whose sender has not started yet) ends the run as a break: status 0, not
// the signal's own ending, as the program catches it from its first moment.
TEST(Unattended, ABreakWhileTheReceiverIsStillBeingOpenedEndsTheRunAsABreak) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "radio").c_str(), 0600), 0);
  PipedRun run(
      TONALOG_BINARY,
      {"--unattended", "--port", "2", "--delay", "100", "--receiver", "audio:radio", "--log", "calls.log"},
      dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(waitUntilSleepingIn(run.pid(), "wait_for_partner", std::chrono::seconds(20)))
      << "it never waited for the FIFO's sender";
  EXPECT_TRUE(catchesSignal(run.pid(), SIGTERM)) << "no handler while the receiver is opened";
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
  EXPECT_EQ(run.err(), "");
}

// Standard output that nobody reads (a pipe whose reader sleeps) never holds
// the run up: the log goes on growing far beyond what the pipe and the
// writer's backlog hold, the calls with no room are left out of standard
// output whole, said and counted on standard error, and a stop still ends
// the run as usual.
TEST(Unattended, AStalledReaderOfStandardOutputHoldsNothingUp) {
  TempDir dir;
  constexpr std::size_t kCalls = 1000;  // about 250 KB of jsonl, four times what the pipe and backlog hold
  std::string script;
  for (std::size_t i = 0; i < kCalls; ++i) script += "tone 5\nidle x4\n";
  writeFile(dir.path() / "calls.script", script);
  PipedRun run(TONALOG_BINARY,
               {"--unattended", "--port", "2", "--delay", "2", "--pace", "max", "--format", "jsonl",
                "--receiver", "script:calls.script", "--log", "calls.log"},
               dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const std::filesystem::path log = dir.path() / "calls.log";
  const auto logged = [&] {
    return std::filesystem::exists(log) ? std::filesystem::file_size(log) / 61 : std::uintmax_t{0};
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (logged() < kCalls && std::chrono::steady_clock::now() < deadline) ::usleep(20'000);
  EXPECT_EQ(logged(), kCalls) << "the log stopped growing while standard output was not read";
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();

  // Whole lines, in order; a reader as slow as this one may miss the end of
  // the last line sent when the run stops waiting for it, which counts as missed.
  const std::string out = run.out();
  std::istringstream shown(out.substr(0, out.rfind('\n') + 1));
  std::size_t lines = 0;
  for (std::string line; std::getline(shown, line); ++lines) {
    ASSERT_EQ(nlohmann::json::parse(line)["keys"], "5") << line;
  }
  EXPECT_LT(lines, kCalls);
  // After the start line: the stall, perhaps the reader back for the last
  // call (the stop may come between its record and its line), and the count.
  const std::string err = run.err();
  const std::regex said(
      "tonalog: listening to [^\n]*\n"
      "tonalog: standard output is not being read, so calls are left out of it until it is; the records "
      "still go to the log\n"
      "(tonalog: standard output is read again; [0-9]+ calls were left out of it\n)?"
      "tonalog: " +
      std::to_string(kCalls - lines) + " of the " + std::to_string(kCalls) +
      " calls were left out of standard output, which was not read in time; the records still go to the "
      "log\n");
  EXPECT_TRUE(std::regex_match(err, said))
      << err << "(" << lines << " lines shown, " << out.size() << " bytes)";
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

// Audio on standard input, converted by sox from a generated recording of two
// calls eight seconds apart; no --port, which only the card needs. The idle
// time is given both ways: in passes (as the calibration gives them for half
// a second) and in seconds.
TEST(Unattended, AudioOnAPipeWithAndWithoutAHeader) {
  if (!std::filesystem::exists(kSox)) GTEST_SKIP() << "sox is not installed (script/bootstrap installs it)";
  struct Case {
    const char* form;                  // what sox writes
    std::vector<std::string> soxType;  // sox's options for it
    const char* receiver;
    bool pipeStaysOpen;  // else the pipe ends after the audio, as when the radio program stops
    bool inSeconds;      // --gap 1; else --delay with the passes of half a second
  };
  const Case cases[] = {
      {"WAV", {"-t", "wav"}, "audio:-", true, false},
      {"raw", {"-t", "raw", "-e", "signed", "-b", "16", "-L"}, "audio:-,raw,rate=22050", false, true},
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
    std::vector<std::string> arguments{"--unattended", "--receiver", c.receiver};
    if (c.inSeconds) {
      arguments.insert(arguments.end(), {"--gap", "1"});
    } else {
      arguments.insert(arguments.end(), {"--delay", delay});
    }
    PipedRun run(TONALOG_BINARY, arguments, dir.path(), audio.fds[0]);
    audio.closeReadEnd();
    std::thread sender = feed(audio.fds[1], readFile(dir.path() / "line"));
    sender.join();
    if (c.pipeStaysOpen) {
      ASSERT_TRUE(run.waitForLines(2, std::chrono::seconds(60))) << run.out() << run.err();
      run.sendSignal(SIGTERM);
      EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
      EXPECT_EQ(run.err().find('\n'), run.err().size() - 1) << "more than the start line: " << run.err();
    } else {
      audio.closeWriteEnd();
      EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), ExitStatus::exitedWith(1)) << run.err();
      // After the start line, the end of the audio said plainly.
      EXPECT_NE(run.err().find("a call ends after 1 s of silence (10000 idle passes)\n"
                               "tonalog: The audio ended on standard input\n"),
                std::string::npos)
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

// A name from the command line that holds terminal controls (an escape
// sequence, a bell) reaches standard error as plain text, whichever message
// names it: an unknown option, a recording, a log that cannot be written.
TEST(Unattended, NamesInMessagesReachStandardErrorEscaped) {
  const std::string controls = "\x1b]0;owned\x07\x1b[2J";
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // how the name shows in the message
  };
  const Case cases[] = {
      {{"--unattended", "--port", "2", "--delay", "10", "--" + controls}, "\\x1b]0;owned\\x07\\x1b[2J"},
      {{"--decode", "a" + controls + ".wav"}, "a\\x1b]0;owned\\x07\\x1b[2J.wav"},
      {{"--decode", "a.wav," + controls}, "\\x1b]0;owned\\x07\\x1b[2J"},
      {{"--unattended", "--port", "2", "--delay", "10", "--receiver", "script:idle.script", "--log",
        "no" + controls + "/calls.log"},
       "no\\x1b]0;owned\\x07\\x1b[2J/calls.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    writeFile(dir.path() / "idle.script", "idle\n");
    const RedirectedRun run = runTool(TONALOG_BINARY, c.arguments, dir.path());
    EXPECT_NE(run.status, ExitStatus::exitedWith(0));
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    EXPECT_TRUE(std::all_of(run.err.begin(), run.err.end(), [](char byte) {
      return byte == '\n' || (byte >= 32 && byte <= 126);
    })) << run.err;
  }
}

// Runs that cannot work end at once, with status 1 and the reason on
// standard error, and nothing logged. (The receivers that cannot be opened
// are in the table of start-up failures, SpineTest.)
TEST(Unattended, AReceiverOrLogThatCannotWorkEndsAtOnceWithStatusOne) {
  struct Case {
    std::vector<std::string> more;
    const char* firstLine;
    const char* advice;
  };
  const Case cases[] = {
      {{"--receiver", "script:idle.script", "--log", "no/such/folder/calls.log"},
       "tonalog: Path not found in no/such/folder/calls.log\n",
       "check that its folder exists"},
      {{"--receiver", "audio:calls.wav,channel=3"},
       "tonalog: audio file 'calls.wav' has 1 channel, so option channel=3 names none of them\n",
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.path() / "idle.script", "idle\n");
    ASSERT_EQ(runTool(TONALOG_DTMFGEN_BINARY, {"-o", "calls.wav", "1"}, dir.path()).status,
              ExitStatus::exitedWith(0));
    std::vector<std::string> arguments{"--unattended", "--delay", "10000"};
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

// The calls of a line as jsonl shows them: its label, then its calls' keys in order.
std::map<std::string, std::vector<std::string>> callsByLine(const std::string& jsonl) {
  std::map<std::string, std::vector<std::string>> calls;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json call = nlohmann::json::parse(line);
    calls[call["line"].get<std::string>()].push_back(call["keys"].get<std::string>());
  }
  return calls;
}

// A log holding exactly the records of `calls`, in order.
void expectLog(const std::filesystem::path& log, const std::vector<std::string>& calls) {
  std::string pattern;
  for (const std::string& keys : calls) pattern += recordPattern(keys);
  const std::string records = readFile(log);
  EXPECT_TRUE(std::regex_match(records, std::regex(pattern))) << log << "\n" << records;
}

// Each channel of one recording a line of its own (`lines`): different calls
// on each channel, each line's calls in its own log and under its own label
// in jsonl, no call merged with another line's or split. Two lines labelled
// as they come, eight under a name.
TEST(Unattended, EachChannelOfARecordingIsALineWithItsOwnCallsAndLog) {
  struct Case {
    int lines;
    std::string name;   // line=NAME, or none
    std::string label;  // of line 1, from which the others follow
  };
  const Case cases[] = {{2, "", "1"}, {8, "desk", "desk-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    // Line n dials n0* and, 1.5 s later, #n9; the calls of neighbouring lines overlap in time.
    std::vector<std::string> generator{"-o", "lines.wav", "--gap", "1500", "--snr", "30", "--lines"};
    std::map<std::string, std::vector<std::string>> expected;
    for (int n = 1; n <= c.lines; ++n) {
      const std::string first = std::to_string(n) + "0*";
      const std::string second = "#" + std::to_string(n) + "9";
      generator.push_back(first + "/" + second);
      const std::string label = c.name.empty() ? std::to_string(n) : c.name + "-" + std::to_string(n);
      expected[label] = {first, second};
    }
    ASSERT_EQ(runTool(TONALOG_DTMFGEN_BINARY, generator, dir.path()).status, ExitStatus::exitedWith(0));
    std::string receiver = "audio:lines.wav,lines";
    if (!c.name.empty()) receiver += ",line=" + c.name;
    PipedRun run(TONALOG_BINARY,
                 {"--unattended", "--receiver", receiver, "--gap", "0.7", "--format", "jsonl", "--log",
                  "calls-{line}.dat"},
                 dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(run.waitForLines(2 * static_cast<std::size_t>(c.lines), std::chrono::seconds(60)))
        << run.out() << run.err();
    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
    EXPECT_EQ(callsByLine(run.out()), expected) << run.out();
    for (const auto& [label, calls] : expected) expectLog(dir.path() / ("calls-" + label + ".dat"), calls);
    // The start line says how many, then one line each.
    const std::string err = run.err();
    EXPECT_EQ(
        err.rfind("tonalog: listening to " + std::to_string(c.lines) + " lines; 10000 passes a second", 0),
        0u)
        << err;
    EXPECT_NE(err.find("tonalog: line " + c.label + ": audio:lines.wav,lines channel 1, logging to calls-" +
                       c.label + ".dat in "),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines + 1) << err;
  }
}

// Two receivers, each a script, at --pace max: each line's calls are tagged
// at exactly the pass its own idle count reaches the delay, however the
// other line's tones fall. Line a's two keys are 49 idle passes apart (one
// call), line b's 50 (two calls: the count completes in the pass of the
// next tone, which is tagged first); each line holds its tones while the
// other's count runs on, and the records are those of each script alone.
TEST(Unattended, SeveralReceiversCountTheirOwnIdlePasses) {
  TempDir dir;
  writeFile(dir.path() / "a.script", "idle x5\ntone 1 x20\nidle x49\ntone 2 x3\nidle x200\n");
  writeFile(dir.path() / "b.script", "tone 4 x3\nidle x50\ntone 5 x40\nidle x200\n");
  const auto logged = [&](const std::vector<std::string>& receivers, const std::string& log) {
    std::vector<std::string> arguments{"--unattended", "--delay", "50", "--pace", "max", "--log", log};
    for (const std::string& receiver : receivers) arguments.insert(arguments.end(), {"--receiver", receiver});
    PipedRun run(TONALOG_BINARY, arguments, dir.path(), ::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(run.waitForLines(receivers.size() == 2                    ? 3
                                 : receivers.front() == "script:a.script" ? 1
                                                                          : 2,
                                 std::chrono::seconds(30)))
        << run.out() << run.err();
    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
  };
  logged({"script:a.script,line=a", "script:b.script,line=b"}, "both-{line}.log");
  logged({"script:a.script"}, "alone-a.log");
  logged({"script:b.script"}, "alone-b.log");
  expectLog(dir.path() / "both-a.log", {"12"});
  expectLog(dir.path() / "both-b.log", {"4", "5"});
  expectLog(dir.path() / "alone-a.log", {"12"});
  expectLog(dir.path() / "alone-b.log", {"4", "5"});
}

// A line whose receiver fails beside one that works: the audio on standard
// input ends (its open call is written, and it is gone, as a sender that
// stopped cannot come back), and the recording's line goes on logging. When
// every line is gone, the run ends with status 1.
TEST(Unattended, ALineThatFailsLeavesTheOthersLogging) {
  TempDir dir;
  ASSERT_EQ(
      runTool(TONALOG_DTMFGEN_BINARY, {"-o", "pipe.wav", "--lead", "200", "--tail", "100", "12"}, dir.path())
          .status,
      ExitStatus::exitedWith(0));
  ASSERT_EQ(runTool(TONALOG_DTMFGEN_BINARY,
                    {"-o", "file.wav", "--lead", "3000", "--gap", "1500", "555", "678"}, dir.path())
                .status,
            ExitStatus::exitedWith(0));
  Pipe audio;
  PipedRun run(TONALOG_BINARY,
               {"--unattended", "--receiver", "audio:-,line=pipe", "--receiver", "audio:file.wav,line=file",
                "--gap", "1", "--format", "csv", "--log", "calls-{line}.dat"},
               dir.path(), audio.fds[0]);
  audio.closeReadEnd();
  std::thread sender = feed(audio.fds[1], readFile(dir.path() / "pipe.wav"));
  sender.join();
  audio.closeWriteEnd();
  ASSERT_TRUE(run.waitForLines(4, std::chrono::seconds(60)))
      << run.out() << run.err();  // the header and 3 calls
  run.sendSignal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
  expectLog(dir.path() / "calls-pipe.dat", {"12"});
  expectLog(dir.path() / "calls-file.dat", {"555", "678"});
  EXPECT_NE(run.err().find("tonalog: line pipe: The audio ended on standard input; its open call is written, "
                           "the other lines go on (it cannot come back, so the line is gone)\n"),
            std::string::npos)
      << run.err();

  // Both lines of one stream: when it ends, no line is left.
  Pipe both;
  PipedRun ended(
      TONALOG_BINARY,
      {"--unattended", "--receiver", "audio:-,raw,rate=8000,channels=2,lines", "--log", "c-{line}.dat"},
      dir.path(), both.fds[0]);
  both.closeReadEnd();
  std::thread second = feed(both.fds[1], std::string(16000, '\0'));  // half a second of silence
  second.join();
  both.closeWriteEnd();
  EXPECT_EQ(ended.waitForExit(std::chrono::seconds(30)), ExitStatus::exitedWith(1)) << ended.err();
  EXPECT_NE(ended.err().find("tonalog: every line is gone, so the run ends\n"), std::string::npos)
      << ended.err();
}

}  // namespace
}  // namespace tonalog::test
