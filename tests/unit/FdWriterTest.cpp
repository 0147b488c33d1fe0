// The writer against a reader that does not keep up: a pipe nobody reads.
// Dropping lines, it never waits, keeps what the pipe cannot take up to its
// backlog, drops whole pieces beyond that and sends the rest once the reader
// reads, all without touching the flags of the descriptor it was given;
// waiting, it gives up on a stalled reader once a break is asked for.
#include "base/FdWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "base/BreakRequest.h"

namespace tonalog {
namespace {

// A pipe whose reader reads only when told to.
struct StalledPipe {
  StalledPipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  }
  ~StalledPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Everything in the pipe now.
  std::string readAll() const {
    const int flags = ::fcntl(fds[0], F_GETFL);
    ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::fcntl(fds[0], F_SETFL, flags);
    return text;
  }
  int fds[2] = {-1, -1};
};

// Piece `i`, a line of 100 bytes that names it.
std::string piece(int i) {
  std::string line = "call " + std::to_string(i) + " ";
  return line + std::string(99 - line.size(), '.') + "\n";
}

TEST(FdWriter, DroppingLinesNeverWaitsAndDropsOnlyWholePieces) {
  StalledPipe pipe;
  const int flagsBefore = ::fcntl(pipe.fds[1], F_GETFL);
  FdWriter writer(pipe.fds[1], SlowReader::DropLines);
  constexpr int kPieces = 3000;  // 300 KB: more than the pipe and the backlog hold
  int accepted = 0;
  for (int i = 0; i < kPieces; ++i) accepted += writer.writeAll(piece(i)) ? 1 : 0;
  EXPECT_FALSE(writer.broken());
  EXPECT_EQ(writer.dropped(), static_cast<std::uint64_t>(kPieces - accepted));
  EXPECT_GT(writer.dropped(), 0u);
  EXPECT_LE(writer.kept() * 100, FdWriter::kBacklog);
  EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL), flagsBefore) << "the shared descriptor's flags were changed";

  std::string received;
  while (writer.kept() > 0) {  // the reader reads again
    received += pipe.readAll();
    writer.drain(std::chrono::milliseconds(10));
  }
  received += pipe.readAll();
  std::string expected;
  for (int i = 0; i < accepted; ++i) expected += piece(i);  // the first ones, in order; the rest dropped
  EXPECT_EQ(received, expected);
}

TEST(FdWriter, WaitingGivesUpOnAStalledReaderOnceABreakIsAskedFor) {
  StalledPipe pipe;
  ::fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096);
  FdWriter writer(pipe.fds[1]);
  ASSERT_TRUE(writer.writeAll(std::string(4096, 'x')));  // the pipe is full
  BreakRequest::raise(SIGTERM);
  EXPECT_FALSE(writer.writeAll("one more line\n"));
  BreakRequest::clear();
  EXPECT_FALSE(writer.broken());
  EXPECT_EQ(pipe.readAll(), std::string(4096, 'x'));
  EXPECT_TRUE(writer.writeAll("one more line\n"));
  EXPECT_EQ(pipe.readAll(), "one more line\n");
}

}  // namespace
}  // namespace tonalog
