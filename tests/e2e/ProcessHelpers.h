// What the end-to-end tests need around a child process: a scratch directory
// per test, the environment the program is started with, its exit status in
// a form a failure message can show, and runs with standard input, output and
// error redirected to files (no terminal at all).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonalog::test {

inline constexpr std::chrono::milliseconds kDefaultTimeout{20'000};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);

// How a child process ended, as waitpid reported it.
struct ExitStatus {
  int waitStatus = 0;

  static ExitStatus exitedWith(int code);
  std::string describe() const;  // "exited with status 0", "killed by signal 15 (Terminated)"

  friend bool operator==(const ExitStatus& a, const ExitStatus& b) { return a.describe() == b.describe(); }
};

// For GoogleTest's messages.
void PrintTo(const ExitStatus& status, std::ostream* out);

// argv and envp for execve, built before fork so that the child only has to
// call async-signal-safe functions. The environment is this process's, without
// LINES and COLUMNS (so the program has to ask the terminal for its size) and
// with TERM=xterm-256color. `environment` (NAME=value entries) comes on top,
// each entry replacing any variable of the same name; an entry that is a bare
// NAME removes that variable.
class ExecArguments {
 public:
  ExecArguments(const std::string& program, const std::vector<std::string>& arguments);
  ExecArguments(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  const char* program() const { return strings_.front().c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// A descriptor that becomes readable when process `pid` ends, or -1 where the
// system has none (callers then poll waitpid).
int openProcessDescriptor(pid_t pid);

// Waits for child `pid` to end, at most until `deadline`; nothing on timeout
// (the child is still running and not reaped).
std::optional<ExitStatus> waitForChild(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline);

// A run of the program with no terminal: standard input from `stdinFile`,
// standard output and error captured.
struct RedirectedRun {
  bool finished = false;  // false: it outlived the timeout and was killed
  ExitStatus status;
  std::string out;
  std::string err;
};

// A run of the program with no terminal whose standard output is read as it
// comes: standard input is `stdinFd` (a pipe's end, or a file), standard
// error goes to a file; `environment` as ExecArguments takes it. A child
// still running when the object goes is killed.
class PipedRun {
 public:
  PipedRun(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& workingDirectory, int stdinFd,
           const std::vector<std::string>& environment = {});
  ~PipedRun();
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  // Reads standard output until it holds `count` line feeds, the output ends or the timeout passes;
  // whether it holds them.
  bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Sends `signal` to the child.
  void sendSignal(int signal);
  pid_t pid() const { return pid_; }
  // Reads standard output to its end and waits for the child; nothing when it outlives the timeout.
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);

  const std::string& out() const { return out_; }
  std::string err() const;

 private:
  // Reads what standard output has, waiting until `deadline`; false at its end.
  bool readSome(std::chrono::steady_clock::time_point deadline);

  TempDir captures_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int outFd_ = -1;
  bool outEnded_ = false;
  std::string out_;
  std::optional<ExitStatus> status_;
};

// Whether process `pid` catches `signal` (has a handler of its own for it).
bool catchesSignal(pid_t pid, int signal);
// Waits until process `pid` sleeps in the kernel function `waitChannel`
// (/proc/PID/wchan, e.g. "wait_for_partner" in the open of a FIFO), at most
// `timeout`; whether it does.
bool waitUntilSleepingIn(pid_t pid, const std::string& waitChannel, std::chrono::milliseconds timeout);

RedirectedRun runRedirected(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingDirectory,
                            const std::filesystem::path& stdinFile,
                            std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace tonalog::test
