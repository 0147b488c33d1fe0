// Runs the program in an 80x25 pseudo-terminal, types the dialogue's answers
// ahead once the first page shows (two pages, "y", two pages, port 2, the sample screen, the delay),
// lets it decode for a while, and reports the processor time it used while
// decoding (user plus system, all threads, from /proc/PID/stat), then ends
// decoding with a key. For measuring the idle load of paced polling and for
// real-time runs whose DTMF.DAT is checked afterwards:
//
//   decode_probe [--busy N] SECONDS DELAY PROGRAM [ARGUMENT]...
//
// prints "cpu_seconds=X wall_seconds=Y cpu_percent=Z" on standard output.
// --busy N starts N processes running `yes >/dev/null` in the program's own
// session: with autogrouped scheduling, busy processes of another session
// would not compete with it for the processors at all. They get the
// terminal's hangup when the program ends.
// The program's own output is read and dropped, so it never blocks on the
// terminal; it runs in the current directory.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of process `pid`, in seconds.
double processorSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads and keeps the program's output until `until` or until `wanted` shows up in it.
bool drain(int master, std::string& seen, Clock::time_point until, const std::string& wanted = "") {
  for (;;) {
    if (!wanted.empty() && seen.find(wanted) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return wanted.empty();
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.size() > (1U << 20)) seen.erase(0, seen.size() - 4096);
  }
}

void type(int master, const std::string& keys) { static_cast<void>(write(master, keys.data(), keys.size())); }

}  // namespace

// Starts `count` busy processes in this session.
void startBusyProcesses(int count) {
  for (int i = 0; i < count; ++i) {
    if (fork() == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
      execlp("yes", "yes", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
}

int main(int argc, char** argv) {
  int busy = 0;
  if (argc > 2 && std::string(argv[1]) == "--busy") {
    busy = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: decode_probe [--busy N] SECONDS DELAY PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const std::string delay = argv[2];
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    startBusyProcesses(busy);
    setenv("TERM", "xterm-256color", 1);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  std::string seen;
  // Keys typed before the terminal is set up would be flushed with its modes.
  drain(master, seen, Clock::now() + std::chrono::seconds(20), "ABOUT");
  type(master, "  y  2\r " + delay + "\r");
  if (!drain(master, seen, Clock::now() + std::chrono::seconds(20), "Version 1.1 2/96")) {
    std::fprintf(stderr, "decode_probe: the decoder screen did not come\n");
    kill(pid, SIGTERM);
    return 1;
  }
  const double before = processorSeconds(pid);
  const auto start = Clock::now();
  drain(master, seen,
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const double used = processorSeconds(pid) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  type(master, "x");
  drain(master, seen, Clock::now() + std::chrono::seconds(5), "GOODBYE");
  type(master, "x");
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("cpu_seconds=%.3f wall_seconds=%.3f cpu_percent=%.2f\n", used, wall, 100.0 * used / wall);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
