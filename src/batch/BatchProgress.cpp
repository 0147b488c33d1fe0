/*
 * Builds and draws the one-line progress report on standard error. begin() sets the name and
 * starts both clocks. update() returns at once when the line is hidden and otherwise redraws at
 * most every 100 ms. clear() erases the line only after a successful draw, so that a message can
 * start on a clean line.
 */
#include "batch/BatchProgress.h"

#include <cstdio>

namespace tonalog {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};
constexpr std::size_t kWidth = 79;  // so that the line never wraps on an 80-column terminal

// Seconds as h:mm:ss.
std::string clockText(double seconds) {
  // Fractions of a second are cut, not rounded, so 3725.9 s gives 1:02:05.
  const auto whole = static_cast<long>(seconds);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return buffer;
}

// Bytes in MB with one decimal.
std::string megabytes(std::int64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / 1e6);
  return buffer;
}

}  // namespace

std::string BatchProgress::line(const std::string& name, const Done& done, double elapsed) {
  std::string text = megabytes(done.bytes);
  if (done.totalBytes >= 0) text += "/" + megabytes(done.totalBytes);
  text += " MB, " + clockText(done.seconds);
  if (done.totalSeconds >= 0) text += "/" + clockText(done.totalSeconds);
  text += " of audio";
  // Speed is left out at zero elapsed time, which avoids a division by zero.
  if (elapsed > 0) {
    char speed[48];
    std::snprintf(speed, sizeof speed, ", %.0fx real time", done.seconds / elapsed);
    text += speed;
  }
  // Two columns are kept for the ": " after the name.
  const std::size_t room = kWidth > text.size() + 2 ? kWidth - text.size() - 2 : 0;
  std::string shownName = name;
  // A long name keeps its tail behind "...": with room 17, a 30-character name shows as "..." plus
  // its last 14 characters. With room of 3 or less the name is dropped entirely.
  if (shownName.size() > room) shownName = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
  return shownName + ": " + text;
}

void BatchProgress::begin(const std::string& name) {
  name_ = name;
  began_ = std::chrono::steady_clock::now();
  drawnAt_ = began_;
}

void BatchProgress::update(const Done& done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawnAt_ < kRedrawEvery) return;
  drawnAt_ = now;
  const double elapsed = std::chrono::duration<double>(now - began_).count();
  // drawn_ follows whether the write succeeded, so clear() erases only a line that actually
  // reached the terminal.
  drawn_ = errors_.writeAll("\r" + line(name_, done, elapsed) + "\x1b[K");
}

void BatchProgress::clear() {
  if (!drawn_) return;
  errors_.writeAll("\r\x1b[K");
  drawn_ = false;
}

}  // namespace tonalog
