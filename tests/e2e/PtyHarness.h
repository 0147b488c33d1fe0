// The program run for real, in an 80x25 pseudo-terminal (or one that reports
// a smaller size), its screen read back through libvterm.
//
// How a test keeps in step with the program
// -----------------------------------------
// Nothing here sleeps and nothing waits for the output to go quiet: a quiet
// spell says nothing about a program that shares two busy cores with others.
// Every wait is for a condition the test names, checked after each chunk of
// output is fed to the emulator:
//
//  * waitForScreen(what, condition) reads the program's output (poll() on the
//    master side, then read) and feeds it to the VtermScreen until the
//    condition holds. waitForScreenLines(expected) does the same for a whole
//    screen and, when it fails, shows both screens with the differing rows
//    marked.
//  * waitForExit() keeps reading until the program has ended and every byte it
//    wrote has been fed: it learns of the exit from a process descriptor in
//    the same poll() (or from waitpid every 10 ms where there is none), then
//    reads the master until it reports EIO, which it does only once no one
//    has the slave side open and the kernel's buffers are empty. The final
//    screen is then complete and stays as it is.
//  * The timeouts (20 s unless a test says otherwise) only turn a hang into a
//    readable failure; no test depends on how fast anything happens.
//  * To show that a key changed nothing, use a fence: send the key, then one
//    whose effect is visible, wait for that effect, and only then check that
//    the first one left no trace. Keys are read in order, so by then the first
//    one has been dealt with.
//  * The one wait with nothing to see is the program's last: "Hit any key to
//    return to system" is shown, the keyboard is emptied after a pause, and
//    only then is a key taken. pressBackspaceUntilExit() presses a key each
//    time the program has read the one before, as the slave's input queue
//    shows (read every 2 ms, as nothing signals it), until the program ends.
//  * A test knows the program is reading keys in raw mode once it shows the
//    first sign of life drawn after the terminal modes were set (the hidden
//    cursor, an echoed tone). Keys sent before that could meet a terminal
//    still in line mode.
//    A program that shows nothing while it runs (the calibration) is seen
//    to have set them by waitForRawMode.
//
// The parent keeps its own descriptor of the slave side while the program
// runs. With it, the slave's terminal modes are read the moment the program
// has ended (and compared with those it was started with); it is closed right
// after, so that the master can report the end of the output.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "VtermScreen.h"

namespace tonalog::test {

struct PtyLaunch {
  std::string program;
  std::vector<std::string> arguments;
  std::filesystem::path workingDirectory;
  // Fed to the emulator before anything the program writes: the state the
  // user's terminal was in when the program started.
  std::string terminalPrelude;
  // NAME=value entries added to the program's environment, each replacing
  // any variable of the same name, and bare NAMEs removed from it (see
  // ExecArguments).
  std::vector<std::string> environment{};
  // Typed on the keyboard before the program is started, so while the
  // terminal is still in its line mode (which echoes them and turns CR into
  // a line feed). Keys that end with Enter ("\r"): the program is started
  // only once the line mode has taken in that whole line.
  std::string keysBeforeStart{};
  // The size the terminal reports (TIOCGWINSZ); the emulator stays 80x25, so
  // a smaller size shows what the program draws for a window that small.
  int rows = VtermScreen::kRows;
  int columns = VtermScreen::kColumns;
};

// Whether `actual` reads `expected` (one string a row; blanks at the ends of
// rows do not count); if not, the failure shows both screens.
::testing::AssertionResult screenReads(const std::vector<std::string>& expected, const VtermScreen& actual);

class PtyHarness {
 public:
  // Opens an 80x25 pseudo-terminal in its default (cooked) modes and starts
  // the program on it as the session leader.
  explicit PtyHarness(const PtyLaunch& launch);
  // Kills the program if it is still running.
  ~PtyHarness();
  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // The emulator as far as the output read so far goes.
  VtermScreen& screen() { return screen_; }
  // Every byte the program wrote to its terminal so far.
  const std::string& output() const { return output_; }

  // Types `bytes` on the terminal's keyboard.
  void sendKeys(std::string_view bytes);
  // Changes the size the terminal reports, as a window resized by its user:
  // the kernel then sends the program SIGWINCH.
  void resize(int rows, int columns);
  void sendSignal(int signal);

  ::testing::AssertionResult waitForScreen(std::string_view what,
                                           const std::function<bool(const VtermScreen&)>& condition,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the screen reads `expected` (one string a row; blanks at the
  // ends of rows do not count).
  ::testing::AssertionResult waitForScreenLines(const std::vector<std::string>& expected,
                                                std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the program has ended and all it wrote is on the screen.
  ::testing::AssertionResult waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Answers the last wait of a run that shows "Hit any key to return to
  // system", then waits as waitForExit does. That wait comes after a pause
  // and an emptying of the keyboard, and nothing on the screen tells when the
  // emptying is done; so Backspace is pressed, and pressed again whenever the
  // program has read the last one and is still running. Backspace, because
  // one that arrives after the program has given the line modes back erases
  // nothing on the empty line and so echoes nothing. Fails at once if the
  // program has already ended: it did not wait for the key.
  ::testing::AssertionResult pressBackspaceUntilExit(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Types `bytes` and waits until the program has read them, for keys meant
  // to leave no trace and no key after them to fence them with. The read is
  // seen in the bytes the program has read in all (/proc/PID/io, looked at
  // every 2 ms, as nothing signals it): so only while the program reads
  // nothing but its keys. The terminal's input queue cannot tell, as a key
  // reaches it some time after it is typed.
  ::testing::AssertionResult sendKeysAndWaitUntilRead(std::string_view bytes,
                                                      std::chrono::milliseconds timeout = kDefaultTimeout);

  // Waits until the program has put the terminal into raw mode, for a program
  // that shows nothing by then (the modes are looked at every 2 ms, as
  // nothing signals their change).
  ::testing::AssertionResult waitForRawMode(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Valid once waitForExit succeeded.
  const ExitStatus& exitStatus() const { return exitStatus_; }
  // The slave's modes as the program found them and as it left them.
  const termios& modesAtStart() const { return modesAtStart_; }
  const termios& modesAtExit() const { return modesAtExit_; }

 private:
  enum class Phase { Running, Exited, Drained };

  void typeInLineMode(std::string_view line);

  // One poll(): feeds whatever output is waiting and notices the program's end.
  void step(std::chrono::milliseconds timeout);
  void readOutput();
  void reapIfEnded();
  std::string stateReport() const;
  // Bytes typed on the keyboard that the program has not read yet.
  int unreadKeyBytes() const;
  ::testing::AssertionResult waitUntil(std::string_view what, const std::function<bool()>& done,
                                       const std::function<std::string()>& explain,
                                       std::chrono::milliseconds timeout);

  VtermScreen screen_;
  std::string output_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  Phase phase_ = Phase::Running;
  ExitStatus exitStatus_;
  termios modesAtStart_{};
  termios modesAtExit_{};
};

}  // namespace tonalog::test
