/*
 * Starts the program under test as a child process and reports how it ended, with files or a pipe
 * in place of a terminal. ExecArguments builds argv and envp before fork, so the child only
 * redirects descriptors, changes directory and calls execve, exiting 126 when a setup step fails
 * and 127 when execve returns. waitForChild is the wait loop shared by runRedirected and PipedRun;
 * it sleeps on a descriptor from openProcessDescriptor where the kernel offers one. PipedRun keeps
 * the child's output pipe, its process descriptor and its cached exit status between calls, and
 * its destructor kills and reaps a child whose status it has not yet got.
 */
#include "ProcessHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

// The process's own environment, copied entry by entry into each child's envp.
extern char** environ;

namespace tonalog::test {

namespace {

// Built right after the failing call, so errno still holds that call's error.
std::system_error systemError(const std::string& what) { return {errno, std::generic_category(), what}; }

bool startsWith(const char* text, std::string_view prefix) {
  return std::string_view(text).starts_with(prefix);
}

// The NAME= part of a NAME=value entry, or of a bare NAME.
std::string variableName(std::string_view entry) {
  // "NAME=value" and a bare "NAME" both give "NAME="; keeping the '=' makes "TERM" match
  // "TERM=xterm" but not "TERMINFO=/x".
  const std::size_t equals = entry.find('=');
  return equals == std::string_view::npos ? std::string(entry) + "="
                                          : std::string(entry.substr(0, equals + 1));
}

// Whether the entry removes its variable instead of setting it.
bool removes(const std::string& entry) { return entry.find('=') == std::string::npos; }

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X in place in the string's own buffer, so afterwards pattern names
  // the directory it created.
  std::string pattern = (std::filesystem::temp_directory_path() / "tonalog-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw systemError("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are dropped because a destructor must not throw; a directory that cannot be removed
  // stays behind.
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // A file that could not be opened leaves the stream failed, so this check reports that case too.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// Puts the low eight bits of the code where WEXITSTATUS reads them on Linux, so exitedWith(3)
// equals the status of a child that called exit(3).
ExitStatus ExitStatus::exitedWith(int code) { return ExitStatus{(code & 0xFF) << 8}; }

std::string ExitStatus::describe() const {
  if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  // Reached for a status that is neither an exit nor a kill, such as a stop.
  return "wait status " + std::to_string(waitStatus);
}

void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

ExecArguments::ExecArguments(const std::string& program, const std::vector<std::string>& arguments)
    : ExecArguments(program, arguments, {}) {}

ExecArguments::ExecArguments(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
  strings_.push_back(program);
  strings_.insert(strings_.end(), arguments.begin(), arguments.end());
  // Everything before this index goes to argv; everything added after it goes to envp.
  const std::size_t argumentCount = strings_.size();
  const auto replaced = [&](const char* entry) {
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& own) { return startsWith(entry, variableName(own)); });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Dropped whatever `environment` says, so the only way these reach the child is through its
    // own entries.
    if (startsWith(*entry, "LINES=") || startsWith(*entry, "COLUMNS=") || startsWith(*entry, "TERM="))
      continue;
    if (replaced(*entry)) continue;
    strings_.emplace_back(*entry);
  }
  // A bare "TERM" entry also counts as replacing, so the child then gets no TERM at all.
  if (!replaced("TERM=")) strings_.emplace_back("TERM=xterm-256color");
  std::copy_if(environment.begin(), environment.end(), std::back_inserter(strings_),
               [](const std::string& own) { return !removes(own); });
  // Pointers only now: strings_ no longer grows.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    (i < argumentCount ? argv_ : envp_).push_back(strings_[i].data());
  }
  // execve needs both arrays ended by a null pointer.
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  // pidfd_open with no flags; on failure it returns -1, which callers take as having no
  // descriptor.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

std::optional<ExitStatus> waitForChild(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // With WNOHANG this returns 0 while the child runs, so the loop never blocks here; the poll
    // below does the waiting.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return ExitStatus{status};
    // An interrupted waitpid is simply tried again.
    if (got < 0 && errno != EINTR) throw systemError("waitpid");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Without a process descriptor, look again every 10 ms.
    const auto slice = pidfd >= 0 ? std::min<std::chrono::milliseconds::rep>(left.count(), 60'000) : 10;
    // With no descriptor, poll gets zero entries and only sleeps for the slice; with one, it
    // returns when the child ends and the next waitpid reaps it. The 60 s cap keeps the slice
    // within poll's int.
    pollfd exited{pidfd, POLLIN, 0};
    ::poll(&exited, pidfd >= 0 ? 1 : 0, static_cast<int>(slice));
  }
}

RedirectedRun runRedirected(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingDirectory,
                            const std::filesystem::path& stdinFile, std::chrono::milliseconds timeout) {
  // Built before fork, so the child has nothing to allocate before execve.
  const ExecArguments exec(program, arguments);
  // Removed on return, after both capture files have been read back.
  const TempDir captures;
  const std::string inPath = stdinFile.string();
  const std::string outPath = (captures.path() / "stdout").string();
  const std::string errPath = (captures.path() / "stderr").string();
  const std::string directory = workingDirectory.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw systemError("fork");
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 marks a failed setup step, told apart from 127 for a failed execve.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(exec.program(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  const int pidfd = openProcessDescriptor(pid);
  RedirectedRun run;
  std::optional<ExitStatus> status = waitForChild(pid, pidfd, std::chrono::steady_clock::now() + timeout);
  // The child outlived the timeout: it is killed and then waited for without limit, so it is never
  // left unreaped.
  if (!status) {
    ::kill(pid, SIGKILL);
    status = waitForChild(pid, pidfd, std::chrono::steady_clock::time_point::max());
  } else {
    run.finished = true;
  }
  if (pidfd >= 0) ::close(pidfd);
  run.status = *status;
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

bool catchesSignal(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // SigCgt is a hex mask with bit n-1 set for signal n; SIGTERM (15) is bit 14, 0x4000.
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  }
  // Also the answer when the process, and with it its status file, is gone.
  return false;
}

bool waitUntilSleepingIn(pid_t pid, const std::string& waitChannel, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  // A do loop, so even a zero timeout reads wchan once.
  do {
    std::ifstream in(wchan);
    std::string where;
    std::getline(in, where);
    if (where == waitChannel) return true;
    ::usleep(2000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

PipedRun::PipedRun(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDirectory, int stdinFd,
                   const std::vector<std::string>& environment) {
  const ExecArguments exec(program, arguments, environment);
  const std::string errPath = (captures_.path() / "stderr").string();
  const std::string directory = workingDirectory.string();
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the program; dup2 gives the child a copy on descriptor 1
  // without the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw systemError("pipe2");
  pid_ = ::fork();
  if (pid_ < 0) throw systemError("fork");
  if (pid_ == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(stdinFd, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(exec.program(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the write end closed in this process, the read end reaches end of file once the child's
  // copies are closed.
  outFd_ = out[0];
  pidfd_ = openProcessDescriptor(pid_);
}

PipedRun::~PipedRun() {
  // status_ is only set by waitForExit, so a child never waited for is killed and reaped here.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    waitForChild(pid_, pidfd_, std::chrono::steady_clock::time_point::max());
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  ::close(outFd_);
}

bool PipedRun::readSome(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd readable{outFd_, POLLIN, 0};
  // A timeout or failed poll returns true without reading: only end of file or a read error other
  // than EINTR ends the output.
  if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
  if (n > 0) out_.append(buffer, static_cast<std::size_t>(n));
  if (n == 0 || (n < 0 && errno != EINTR)) outEnded_ = true;
  return !outEnded_;
}

bool PipedRun::waitForLines(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counts every line feed read so far, so `count` is a total since the start, not since the last
  // call.
  const auto lines = [this] { return static_cast<std::size_t>(std::count(out_.begin(), out_.end(), '\n')); };
  while (lines() < count && !outEnded_ && std::chrono::steady_clock::now() < deadline) readSome(deadline);
  return lines() >= count;
}

void PipedRun::sendSignal(int signal) { ::kill(pid_, signal); }

std::optional<ExitStatus> PipedRun::waitForExit(std::chrono::milliseconds timeout) {
  // Output is drained first, so the child is not left blocked writing to a full pipe while it is
  // waited for.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!outEnded_ && std::chrono::steady_clock::now() < deadline) readSome(deadline);
  // Cached because a reaped child cannot be waited for again; later calls return the same status.
  if (!status_) status_ = waitForChild(pid_, pidfd_, deadline);
  return status_;
}

// Read afresh on each call; readFile throws if the child never created the file.
std::string PipedRun::err() const { return readFile(captures_.path() / "stderr"); }

}  // namespace tonalog::test
