#include "console/TerminalModes.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tonalog {

namespace {

// What the emergency path needs, kept where a signal handler may read it.
struct EmergencyRestore {
  volatile std::sig_atomic_t armed = 0;
  int inputFd = -1;
  int outputFd = -1;
  bool haveTermios = false;
  termios saved{};
  termios raw{};
  void (*continued)() = nullptr;  // async-signal-safe: tells the screen to draw itself again
  char output[64] = {};
  std::size_t outputLength = 0;
};

EmergencyRestore emergency;

// Faults of the program itself (see BreakRequest for the other signals).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS, SIGTRAP};

// Gives the terminal back with async-signal-safe calls only.
void giveTerminalBack() {
  if (emergency.armed == 0) return;
  if (emergency.haveTermios) tcsetattr(emergency.inputFd, TCSANOW, &emergency.saved);
  if (emergency.outputLength > 0) {
    [[maybe_unused]] ssize_t n = ::write(emergency.outputFd, emergency.output, emergency.outputLength);
  }
}

// Fatal signals: give the terminal back, then die of the same signal.
void onFatalSignal(int signal) {
  giveTerminalBack();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void onContinue(int);

// SIGTSTP (kill -TSTP; Ctrl+Z typed here is a key, as ISIG is off): the terminal goes
// back to the shell as on exit, then the process stops as the signal's own
// action would stop it. It runs on from here once continued.
void onStop(int) {
  const int savedErrno = errno;
  giveTerminalBack();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(SIGTSTP);
  // Continued, or never stopped: the kernel drops a stop for a process group
  // that no shell watches over (an orphaned one). Either way the terminal is
  // taken again here; after a real stop SIGCONT's handler has done it once
  // already, which does no harm.
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  onContinue(SIGCONT);
  errno = savedErrno;
}

// SIGCONT (after any stop, SIGSTOP included): the modes set again, and the
// screen told to draw itself whole, since the shell has used the terminal.
void onContinue(int) {
  const int savedErrno = errno;
  if (emergency.armed != 0) {
    if (emergency.haveTermios) tcsetattr(emergency.inputFd, TCSANOW, &emergency.raw);
    if (emergency.continued != nullptr) emergency.continued();
  }
  errno = savedErrno;
}

void installJobControlHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a stop is no reason for a call to fail
  action.sa_handler = onStop;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = onContinue;
  sigaction(SIGCONT, &action, nullptr);
}

void armEmergencyRestore(int inputFd, int outputFd, const termios* saved, const termios* raw,
                         const std::string& output, void (*continued)()) {
  emergency.inputFd = inputFd;
  emergency.outputFd = outputFd;
  emergency.haveTermios = saved != nullptr;
  if (saved != nullptr) emergency.saved = *saved;
  if (raw != nullptr) emergency.raw = *raw;
  emergency.continued = continued;
  emergency.outputLength = output.size() < sizeof emergency.output ? output.size() : 0;
  std::memcpy(emergency.output, output.data(), emergency.outputLength);
  emergency.armed = 1;
  installJobControlHandlers();
#if defined(__SANITIZE_ADDRESS__)
  return;  // the sanitizer's own handlers report fatal signals; leave them in place
#endif
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

// Whether the terminal named by TERM takes control sequences: not when TERM
// is unset, empty or "dumb", the name of a terminal that only prints.
bool termTakesControlSequences() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

TerminalModes::TerminalModes(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1),
      outputIsTerminal_(isatty(outputFd) == 1 && termTakesControlSequences()) {}

TerminalModes::~TerminalModes() { restore(); }

void TerminalModes::enter(const std::string& outputRestore, void (*continued)()) {
  termios raw{};
  if (inputIsTerminal_ && tcgetattr(inputFd_, &savedTermios_) == 0) {
    termiosSaved_ = true;
    raw = savedTermios_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_lflag |= NOFLSH;
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inputFd_, TCSANOW, &raw);
    countBytesTypedInLineMode();
  } else if (!inputIsTerminal_) {
    savedFlags_ = fcntl(inputFd_, F_GETFL);
    if (savedFlags_ != -1) fcntl(inputFd_, F_SETFL, savedFlags_ | O_NONBLOCK);
  }
  entered_ = true;
  armEmergencyRestore(inputFd_, outputFd_, termiosSaved_ ? &savedTermios_ : nullptr,
                      termiosSaved_ ? &raw : nullptr, outputIsTerminal_ ? outputRestore : std::string(),
                      continued);
}

// Counted once raw mode is set: line mode makes only whole lines readable and
// counts only those, raw mode all bytes. A byte that arrives in between is
// counted too, which matters only for a Ctrl+J typed in that instant.
void TerminalModes::countBytesTypedInLineMode() {
  int waiting = 0;
  if ((savedTermios_.c_iflag & ICRNL) != 0 && ioctl(inputFd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    bytesTypedInLineMode_ = static_cast<std::size_t>(waiting);
  }
}

void TerminalModes::restore() {
  if (!entered_) return;
  entered_ = false;
  emergency.armed = 0;
  // TCSADRAIN: let the screen's last bytes out before echo comes back.
  if (termiosSaved_) tcsetattr(inputFd_, TCSADRAIN, &savedTermios_);
  if (savedFlags_ != -1) fcntl(inputFd_, F_SETFL, savedFlags_);
}

}  // namespace tonalog
