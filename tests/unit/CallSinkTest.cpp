// The destinations of calls: a log in each format (the csv header only on a
// new or empty file), and standard output (dat with plain line feeds for a
// journal, a lost reader said once).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Fakes.h"
#include "FileTestSupport.h"
#include "calls/CallText.h"
#include "calls/LogSink.h"
#include "calls/StreamSink.h"

namespace tonalog {
namespace {

Call callOf(const std::string& keys) {
  Call call;
  call.source = CallSource{"1", "calls.wav"};
  for (const char key : keys) call.keys.push_back({key, {}, 0, 0.08, std::nullopt});
  call.storedKeys = keys;
  call.recorded = Stamp{{12, 34, 56, 0}, {2026, 12, 12}};
  return call;
}

TEST(LogSink, ACsvLogGetsItsHeaderOnlyWhenItHasNoCallsYet) {
  struct Case {
    const char* before;  // the file's content, or null for no file
    bool header;
  };
  const Case cases[] = {{nullptr, true}, {"", true}, {"start,end,keys,file,position,line\r\nold\r\n", false}};
  for (const Case& c : cases) {
    const testing::TemporaryFolder folder;
    if (c.before != nullptr) testing::writeFile("calls.csv", c.before);
    PosixFileSystem disk;
    AppendFile files(disk);
    LogSink sink(files, CallLog::LogFile::named("calls.csv"), CallFormat::Csv);
    sink.take(callOf("1"));
    sink.take(callOf("2"));
    const std::string expected = std::string(c.before == nullptr ? "" : c.before) +
                                 (c.header ? CallText::header(CallFormat::Csv) : "") +
                                 CallText::text(callOf("1"), CallFormat::Csv) +
                                 CallText::text(callOf("2"), CallFormat::Csv);
    EXPECT_EQ(testing::readFile("calls.csv"), expected) << (c.before == nullptr ? "no file" : c.before);
  }
}

// Two runs that start on one new log at once: the one that gets the lock
// second finds the first one's header and call there, and adds no header.
TEST(LogSink, ARunThatFindsAnotherOnesHeaderUnderTheLockWritesNone) {
  const testing::TemporaryFolder folder;
  const std::string other = CallText::header(CallFormat::Csv) + CallText::text(callOf("9"), CallFormat::Csv);
  testing::FaultyFileSystem disk;
  disk.beforeLock = [&] {  // the other run, a moment ahead
    if (testing::readFile("calls.csv").empty()) std::ofstream("calls.csv", std::ios::app) << other;
  };
  AppendFile files(disk);
  LogSink sink(files, CallLog::LogFile::named("calls.csv"), CallFormat::Csv);
  sink.take(callOf("1"));
  EXPECT_EQ(testing::readFile("calls.csv"), other + CallText::text(callOf("1"), CallFormat::Csv));
}

TEST(LogSink, ADatLogGetsTheRecords) {
  testing::MemoryFileSystem fileSystem;
  AppendFile files(fileSystem);
  LogSink sink(files, CallLog::LogFile{});
  sink.take(callOf("1C"));
  EXPECT_EQ(fileSystem.files["/mem/DTMF.DAT"], CallLog::recordText(callOf("1C")));
}

TEST(StreamSink, DatForAJournalEndsLinesWithALineFeedAlone) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  FdWriter output(pipeEnds[1]);
  std::ostringstream messages;
  StreamSink sink(output, CallFormat::Dat, RecordLineEnd::LineFeed, messages, "-");
  sink.take(callOf(std::string(31, '7')));
  ::close(pipeEnds[1]);
  char buffer[512];
  const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
  ::close(pipeEnds[0]);
  std::string expected = CallLog::recordText(callOf(std::string(31, '7')));
  std::erase(expected, '\r');
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
  EXPECT_EQ(messages.str(), "");
}

TEST(StreamSink, AnOutputThatCannotBeWrittenIsSaidOnce) {
  FdWriter output(-1);
  std::ostringstream messages;
  StreamSink sink(output, CallFormat::Csv, RecordLineEnd::AsInFile, messages,
                  "the records still go to the log");
  sink.take(callOf("1"));
  sink.take(callOf("2"));
  EXPECT_EQ(messages.str(), "tonalog: standard output cannot be written; the records still go to the log\n");
}

// A reader that stalls and then reads again: the calls it had no room for
// are said when it stalls, counted when it reads again, and the total at the
// end; what it is shown are whole calls, in order.
TEST(StreamSink, AReaderThatStallsIsToldAboutAndCounted) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
  const auto readAll = [&] {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  };
  std::string shown;
  {
    FdWriter output(pipeEnds[1], SlowReader::DropLines);
    std::ostringstream messages;
    StreamSink sink(output, CallFormat::Dat, RecordLineEnd::LineFeed, messages,
                    "the records still go to the log");
    int calls = 0;
    while (output.dropped() < 3) {
      sink.take(callOf("1"));
      ++calls;
    }
    while (output.kept() > 0) {  // the reader reads again
      shown += readAll();
      output.drain(std::chrono::milliseconds(0));
    }
    sink.take(callOf("2"));
    shown += readAll();
    sink.finish(std::chrono::milliseconds(0));
    EXPECT_EQ(
        messages.str(),
        "tonalog: standard output is not being read, so calls are left out of it until it is; the records "
        "still go to the log\n"
        "tonalog: standard output is read again; 3 calls were left out of it\n"
        "tonalog: 3 of the " +
            std::to_string(calls + 1) +
            " calls were left out of standard output, which was not read in time; the records still go to "
            "the log\n");
    std::string one = CallLog::recordText(callOf("1"));
    std::erase(one, '\r');
    std::string two = CallLog::recordText(callOf("2"));
    std::erase(two, '\r');
    std::string expected;
    for (int i = 0; i < calls - 3; ++i) expected += one;
    EXPECT_TRUE(shown == expected + two)
        << shown.size() << " bytes shown, " << (expected + two).size() << " expected";
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace tonalog
