// The real system calls behind the parallel-port reader, and the bounded
// wait the port claim runs under (see PortSystem.h).
#include "decoder/PortSystem.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define TONALOG_HAS_PORT_INSTRUCTIONS 1
#else
#define TONALOG_HAS_PORT_INSTRUCTIONS 0
#endif

namespace tonalog {

namespace {

constexpr int kBoundSignal = SIGALRM;
// After the bound, the signal comes again this often, in case one arrived
// just before the call went back to waiting.
constexpr std::chrono::milliseconds kRepeat{50};

volatile std::sig_atomic_t boundPassed = 0;

// The timer's signal handler: notes the bound; the signal itself breaks the wait.
void noteBoundPassed(int) { boundPassed = 1; }

// A duration as the timer takes it.
timespec toTimespec(std::chrono::milliseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
  return result;
}

// A timer aimed at the calling thread, its handler installed and its signal
// unblocked there; all of it undone, in reverse, on destruction.
class BoundTimer {
 public:
  explicit BoundTimer(std::chrono::milliseconds bound) {
    boundPassed = 0;
    struct sigaction action {};
    action.sa_handler = noteBoundPassed;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted wait has to end
    sigaction(kBoundSignal, &action, &previousAction_);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, kBoundSignal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, &previousMask_);
    error_ = arm(std::max(bound, std::chrono::milliseconds(1)));
  }
  ~BoundTimer() {
    if (created_) timer_delete(timer_);  // a signal already sent is taken on this call's way out
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(kBoundSignal, &previousAction_, nullptr);
  }
  BoundTimer(const BoundTimer&) = delete;
  BoundTimer& operator=(const BoundTimer&) = delete;

  // 0 when the timer runs, else the errno that kept it from running.
  int error() const { return error_; }
  // Whether the bound has passed.
  bool passed() const { return boundPassed != 0; }

 private:
  // Creates the timer for this thread and starts it.
  int arm(std::chrono::milliseconds bound) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kBoundSignal;
    event._sigev_un._tid = gettid();  // the field glibc does not name
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return errno;
    created_ = true;
    itimerspec when{};
    when.it_value = toTimespec(bound);
    when.it_interval = toTimespec(kRepeat);
    return timer_settime(timer_, 0, &when, nullptr) == 0 ? 0 : errno;
  }

  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
  timer_t timer_{};
  bool created_ = false;
  int error_ = 0;
};

// The result of a call that answers -1 and sets errno on failure.
int resultOf(int value) { return value < 0 ? -errno : value; }

}  // namespace

int callWithinBound(std::chrono::milliseconds bound, const std::function<int()>& call) {
  const BoundTimer timer(bound);
  if (timer.error() != 0) return -timer.error();
  while (!timer.passed()) {
    const int result = call();
    if (result != -EINTR) return result;
  }
  return -ETIMEDOUT;
}

int LinuxPortSystem::open(const std::string& path, int flags) { return resultOf(::open(path.c_str(), flags)); }

int LinuxPortSystem::close(int fd) { return resultOf(::close(fd)); }

int LinuxPortSystem::claimPort(int fd, std::chrono::milliseconds bound) {
  return callWithinBound(bound, [fd] { return resultOf(::ioctl(fd, PPCLAIM)); });
}

int LinuxPortSystem::releasePort(int fd) { return resultOf(::ioctl(fd, PPRELEASE)); }

int LinuxPortSystem::readStatus(int fd, std::uint8_t& status) {
  unsigned char value = 0;
  const int result = resultOf(::ioctl(fd, PPRSTATUS, &value));
  if (result == 0) status = value;
  return result;
}

bool LinuxPortSystem::hasPortInstructions() const { return TONALOG_HAS_PORT_INSTRUCTIONS != 0; }

int LinuxPortSystem::ioperm(std::uint16_t from, unsigned count, bool turnOn) {
#if TONALOG_HAS_PORT_INSTRUCTIONS
  return resultOf(::ioperm(from, count, turnOn ? 1 : 0));
#else
  static_cast<void>(from), static_cast<void>(count), static_cast<void>(turnOn);
  return -ENOSYS;
#endif
}

std::uint8_t LinuxPortSystem::inb(std::uint16_t port) {
#if TONALOG_HAS_PORT_INSTRUCTIONS
  return ::inb(port);
#else
  static_cast<void>(port);
  return 255;
#endif
}

ssize_t LinuxPortSystem::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  const ssize_t n = ::pread(fd, buffer, size, offset);
  return n < 0 ? -errno : n;
}

std::optional<std::string> LinuxPortSystem::readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::vector<std::string> LinuxPortSystem::listDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace tonalog
