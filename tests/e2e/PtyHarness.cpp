/*
 * Runs the program on a pseudo-terminal and follows it as a user would: keys go in at the master
 * side, and every byte read back is kept in output_ and fed to screen_. step is the one pump: it
 * polls the master and, where there is one, the process descriptor, reads output and reaps the
 * program. The phase moves from Running to Exited when waitpid reports the end and this process's
 * slave is closed, then to Drained when the master has nothing left. The waits loop step until
 * their condition holds, the output is drained or the deadline passes.
 */
#include "PtyHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tonalog::test {

namespace {

std::system_error systemError(const std::string& what) { return {errno, std::generic_category(), what}; }

void closeOnExec(int fd) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw systemError("fcntl FD_CLOEXEC");
}

void writeMessage(int fd, std::string_view text) {
  // The result is ignored: in the child, just before _exit, nothing more can be done if the write
  // fails.
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

}  // namespace

::testing::AssertionResult screenReads(const std::vector<std::string>& expected, const VtermScreen& actual) {
  // An empty difference means every expected line matched.
  const std::string difference = screenDifference(expected, actual.lines());
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

PtyHarness::PtyHarness(const PtyLaunch& launch) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  // The size is set before the program starts, so its first query of the terminal sees these rows
  // and columns.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw systemError("openpty");
  // Neither end may leak into a program started later by another harness.
  closeOnExec(master_);
  closeOnExec(slave_);
  // Saved before the program can change the modes, for comparison with modesAtExit_ once it has
  // ended.
  if (::tcgetattr(slave_, &modesAtStart_) != 0) throw systemError("tcgetattr");
  // Fed before any program output, so the screen starts from the state this prelude sets.
  screen_.feed(launch.terminalPrelude);
  // Typed while the terminal is still in line mode and nothing reads it, so the program finds the
  // keys waiting when it starts.
  if (!launch.keysBeforeStart.empty()) typeInLineMode(launch.keysBeforeStart);

  const ExecArguments exec(launch.program, launch.arguments, launch.environment);
  const std::string directory = launch.workingDirectory.string();
  pid_ = ::fork();
  if (pid_ < 0) throw systemError("fork");
  if (pid_ == 0) {
    // The child: async-signal-safe calls only until execve.
    sigset_t none;
    // A signal mask survives fork and execve, so signals blocked in the test process are unblocked
    // for the program.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // login_tty starts a new session with the slave as controlling terminal and as standard input,
    // output and error, so the messages below appear on the screen.
    if (::login_tty(slave_) != 0) ::_exit(126);
    if (::chdir(directory.c_str()) != 0) {
      writeMessage(2, "cannot change to the test's working directory\r\n");
      ::_exit(126);
    }
    ::execve(exec.program(), exec.argv(), exec.envp());
    writeMessage(2, "cannot start the program\r\n");
    ::_exit(127);
  }
  // May be -1; step then looks for the end every 10 ms instead.
  pidfd_ = openProcessDescriptor(pid_);
}

PtyHarness::~PtyHarness() {
  // Only a program not yet reaped is killed, since after the reap pid_ may name another process.
  if (phase_ == Phase::Running) {
    ::kill(pid_, SIGKILL);
    waitForChild(pid_, pidfd_, std::chrono::steady_clock::time_point::max());
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (slave_ >= 0) ::close(slave_);
  ::close(master_);
}

void PtyHarness::sendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    // Writes can be partial, so the loop goes on with what is left.
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError("writing keys to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The terminal takes typed bytes in a moment after they are written, and
// bytes it had not taken before the program set raw mode would be taken raw.
// In line mode the slave becomes readable once a whole line is in.
void PtyHarness::typeInLineMode(std::string_view line) {
  sendKeys(line);
  pollfd slave{slave_, POLLIN, 0};
  // Polling only tests readability, so the typed bytes stay unread for the program.
  const int ready = ::poll(&slave, 1, static_cast<int>(kDefaultTimeout.count()));
  if (ready < 0) throw systemError("poll on the terminal's input");
  // FIONREAD must count exactly the bytes typed: "12\n" has to show as 3 unread bytes.
  if (ready == 0 || unreadKeyBytes() != static_cast<int>(line.size())) {
    throw std::runtime_error("the terminal's line mode did not take in the keys typed before the start");
  }
}

void PtyHarness::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Setting the size on the master also sends SIGWINCH to the terminal's foreground process group.
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw systemError("TIOCSWINSZ");
}

void PtyHarness::sendSignal(int signal) {
  // After the reap pid_ no longer names the program, so no signal is sent.
  if (phase_ != Phase::Running) throw std::logic_error("the program has already ended");
  if (::kill(pid_, signal) != 0) throw systemError("kill");
}

void PtyHarness::step(std::chrono::milliseconds timeout) {
  pollfd watched[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  const bool watchExit = phase_ == Phase::Running && pidfd_ >= 0;
  // Negative timeouts become 0 and long ones at most 60 s, keeping poll's int in range.
  auto slice = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 60'000);
  // Without a process descriptor the end of the program is looked for every 10 ms.
  if (phase_ == Phase::Running && pidfd_ < 0) slice = std::min<std::chrono::milliseconds::rep>(slice, 10);
  // The process descriptor is watched only while the program runs; with it, poll returns at the
  // exit without waiting out the slice.
  const int ready = ::poll(watched, watchExit ? 2 : 1, static_cast<int>(slice));
  if (ready < 0 && errno != EINTR) throw systemError("poll");
  // Any event on the master, hang-up included, leads to a read, which is how Drained is reached.
  if (ready > 0 && watched[0].revents != 0) readOutput();
  // Checked on every step, since output and the end of the program can arrive in the same poll.
  if (phase_ == Phase::Running) reapIfEnded();
}

void PtyHarness::readOutput() {
  char buffer[4096];
  // One read per call; further waiting output is taken in by later steps.
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    output_ += chunk;
    screen_.feed(chunk);
  } else if (n == 0 || errno == EIO) {
    // The slave side is closed everywhere and nothing is left to read. Only
    // possible once the program has ended, since this process holds the
    // slave open until then.
    if (phase_ == Phase::Exited) phase_ = Phase::Drained;
  } else if (errno != EINTR && errno != EAGAIN) {
    throw systemError("reading the terminal's output");
  }
}

void PtyHarness::reapIfEnded() {
  int status = 0;
  // Not blocking: 0 means the program still runs.
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return;
  if (got < 0) throw systemError("waitpid");
  exitStatus_ = ExitStatus{status};
  // The modes are read while this process still holds the slave, which is closed right after.
  if (::tcgetattr(slave_, &modesAtExit_) != 0) throw systemError("tcgetattr after the program ended");
  ::close(slave_);
  // -1 tells the destructor it is closed; with this copy gone, the master reports the end once the
  // program's copies are closed too.
  slave_ = -1;
  phase_ = Phase::Exited;
}

std::string PtyHarness::stateReport() const {
  std::string report =
      phase_ == Phase::Running ? "the program is still running" : "the program " + exitStatus_.describe();
  // Row and column as screen_ reports them.
  report += "; cursor at row " + std::to_string(screen_.cursorRow()) + ", column " +
            std::to_string(screen_.cursorColumn()) + (screen_.cursorVisible() ? ", shown" : ", hidden") +
            "\n";
  return report;
}

::testing::AssertionResult PtyHarness::waitUntil(std::string_view what, const std::function<bool()>& done,
                                                 const std::function<std::string()>& explain,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the drained test, so output that arrived just before the end still satisfies
    // the condition.
    if (done()) return ::testing::AssertionSuccess();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (phase_ == Phase::Drained || left.count() <= 0) {
      return ::testing::AssertionFailure()
             << (phase_ == Phase::Drained ? "the program ended before " : "timed out waiting for ") << what
             << " (after up to " << timeout.count() << " ms)\n"
             << stateReport() << explain();
    }
    // step waits no longer than the time left.
    step(left);
  }
}

::testing::AssertionResult PtyHarness::waitForScreen(std::string_view what,
                                                     const std::function<bool(const VtermScreen&)>& condition,
                                                     std::chrono::milliseconds timeout) {
  // explain runs only on failure, dumping the screen as it stands then.
  return waitUntil(
      what, [&] { return condition(screen_); }, [&] { return screenDump(screen_.lines()); }, timeout);
}

::testing::AssertionResult PtyHarness::waitForScreenLines(const std::vector<std::string>& expected,
                                                          std::chrono::milliseconds timeout) {
  return waitUntil(
      "the expected screen", [&] { return screenDifference(expected, screen_.lines()).empty(); },
      [&] { return screenDifference(expected, screen_.lines()); }, timeout);
}

::testing::AssertionResult PtyHarness::waitForExit(std::chrono::milliseconds timeout) {
  // Drained rather than Exited, so the wait also takes in everything written before the end.
  return waitUntil(
      "the program to end", [&] { return phase_ == Phase::Drained; },
      [&] { return screenDump(screen_.lines()); }, timeout);
}

int PtyHarness::unreadKeyBytes() const {
  int count = 0;
  // FIONREAD on the slave counts bytes typed and not yet read by the program.
  if (::ioctl(slave_, FIONREAD, &count) != 0) throw systemError("FIONREAD on the terminal");
  return count;
}

::testing::AssertionResult PtyHarness::pressBackspaceUntilExit(std::chrono::milliseconds timeout) {
  // A zero-time step first takes in pending output and notices an end that has already happened.
  step(std::chrono::milliseconds(0));
  if (phase_ != Phase::Running) {
    return ::testing::AssertionFailure() << "the program ended before a key was pressed\n" << stateReport();
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int pressed = 0;
  while (phase_ == Phase::Running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "the program did not end after " << pressed
                                           << " Backspace keys (in " << timeout.count() << " ms)\n"
                                           << stateReport() << screenDump(screen_.lines());
    }
    // A new Backspace only once the program has read the last one, so keys never pile up; pressed
    // counts them for the message.
    if (unreadKeyBytes() == 0) {
      sendKeys("\x7f");
      ++pressed;
    }
    // The program's reading of the key sends no event: look again in 2 ms.
    step(std::chrono::milliseconds(2));
  }
  // After the reap the output is still drained, so the final screen is complete.
  return waitForExit(timeout);
}

::testing::AssertionResult PtyHarness::sendKeysAndWaitUntilRead(std::string_view bytes,
                                                                std::chrono::milliseconds timeout) {
  // The "rchar" line of /proc/PID/io: every byte the program has read.
  const auto bytesRead = [this] {
    // rchar counts every byte the process has read with read-like calls, from any file.
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    long long count = 0;
    while (io >> name >> count) {
      if (name == "rchar:") return count;
    }
    throw std::runtime_error("no rchar in /proc/PID/io");
  };
  const long long before = bytesRead();
  sendKeys(bytes);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Example: with rchar at 100 before two keys, the loop waits for at least 102. If the program
  // ends meanwhile, the loop stops and success is returned.
  while (phase_ == Phase::Running && bytesRead() < before + static_cast<long long>(bytes.size())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "the program did not read the keys typed in " << timeout.count() << " ms\n"
             << stateReport();
    }
    step(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtyHarness::waitForRawMode(std::chrono::milliseconds timeout) {
  const auto inLineMode = [this] {
    termios modes{};
    if (::tcgetattr(slave_, &modes) != 0) throw systemError("tcgetattr while the program runs");
    // ICANON set means line mode; its being cleared is taken as raw mode.
    return (modes.c_lflag & ICANON) != 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // inLineMode is only asked while running, since the slave is closed after the reap.
  while (phase_ == Phase::Running && inLineMode()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "the program did not set raw mode in " << timeout.count() << " ms\n"
             << stateReport();
    }
    // Setting the modes sends no event: look again in 2 ms.
    step(std::chrono::milliseconds(2));
  }
  // Tells a program that ended during the wait apart from one that set raw mode.
  if (phase_ != Phase::Running) {
    return ::testing::AssertionFailure() << "the program ended before it set raw mode\n" << stateReport();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tonalog::test
