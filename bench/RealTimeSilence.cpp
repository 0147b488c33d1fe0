// Silence at real time on standard output, as a radio program or a sound
// card's capture sends it down a pipe: 16-bit samples of zero, CHANNELS to a
// frame, RATE frames a second, written every CHUNK_MS milliseconds on the
// monotonic clock's schedule (so a late write is followed by an early one
// and the rate holds), for SECONDS, or until the reader goes away.
//
//   realtime_silence RATE SECONDS [CHANNELS] [CHUNK_MS]     (CHANNELS: 1, CHUNK_MS: 10)
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Writes all of `bytes`; false once the reader has gone.
bool writeAll(const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: realtime_silence RATE SECONDS [CHANNELS] [CHUNK_MS]\n");
    return 2;
  }
  const std::int64_t rate = std::atoll(argv[1]);
  const double seconds = std::atof(argv[2]);
  const std::int64_t channels = argc > 3 ? std::atoll(argv[3]) : 1;
  const std::int64_t chunkMs = argc > 4 ? std::atoll(argv[4]) : 10;
  if (rate <= 0 || seconds <= 0 || channels <= 0 || chunkMs <= 0) {
    std::fprintf(stderr, "realtime_silence: RATE, SECONDS, CHANNELS and CHUNK_MS must be positive\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the writing, not the process
  const auto chunks = static_cast<std::int64_t>(seconds * 1000 / static_cast<double>(chunkMs));
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::int64_t framesSent = 0;
  std::vector<char> bytes;
  for (std::int64_t chunk = 1; chunk <= chunks; ++chunk) {
    // Chunk k ends at frame k * rate * chunkMs / 1000, so the frames add up exactly.
    const std::int64_t frames = chunk * rate * chunkMs / 1000 - framesSent;
    bytes.assign(static_cast<std::size_t>(frames * channels * 2), 0);
    if (!writeAll(bytes)) return 0;
    framesSent += frames;
    const std::int64_t due = start.tv_sec * kNanosPerSecond + start.tv_nsec + chunk * chunkMs * 1'000'000;
    const timespec until{static_cast<time_t>(due / kNanosPerSecond),
                         static_cast<long>(due % kNanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
  }
  return 0;
}
