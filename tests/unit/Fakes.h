// Stand-ins for the platform seams, so the logic runs without a terminal,
// a clock or a receiver card.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <strings.h>

#include "base/Clock.h"
#include "console/Display.h"
#include "console/ScreenModel.h"
#include "base/FileSystem.h"
#include "console/KeySource.h"
#include "decoder/PortReader.h"

namespace tonalog::testing {

// Key bytes that become available after a given number of reads.
class FakeKeySource final : public KeySource {
 public:
  // `bytes` arrive at the read numbered `atRead` (counting from 1) or later.
  void typeAt(std::uint64_t atRead, std::string bytes) {
    // Kept in order of arrival, whatever order the test types them in.
    auto later =
        std::find_if(arrivals_.begin(), arrivals_.end(), [&](const Arrival& a) { return a.atRead > atRead; });
    arrivals_.insert(later, Arrival{atRead, std::move(bytes)});
  }
  void type(std::string bytes) { typeAt(0, std::move(bytes)); }
  void endInput() { ended_ = true; }

  KeyRead readAvailable(std::span<std::uint8_t> buffer) override {
    ++reads;
    std::size_t n = 0;
    while (!arrivals_.empty() && arrivals_.front().atRead <= reads && n < buffer.size()) {
      std::string& bytes = arrivals_.front().bytes;
      const std::size_t take = std::min(bytes.size(), buffer.size() - n);
      std::copy_n(bytes.begin(), take, buffer.begin() + static_cast<std::ptrdiff_t>(n));
      n += take;
      bytes.erase(0, take);
      if (bytes.empty()) arrivals_.pop_front();
    }
    return KeyRead{n, ended_ && arrivals_.empty() && n == 0};
  }

  std::uint64_t reads = 0;

 private:
  struct Arrival {
    std::uint64_t atRead;
    std::string bytes;
  };
  std::deque<Arrival> arrivals_;
  bool ended_ = false;
};

// A monotonic clock the test moves by hand.
struct ManualTime {
  std::chrono::nanoseconds now{0};
  auto source() {
    return [this] { return now; };
  }
};

// A receiver that records the ports it was asked for and plays fixed bytes.
class RecordingReceiver final : public PortReader {
 public:
  explicit RecordingReceiver(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint8_t readPortByte(std::uint16_t port) override {
    ports.push_back(port);
    const std::uint8_t value = bytes_[next_];
    if (next_ + 1 < bytes_.size()) ++next_;
    return value;
  }
  std::vector<std::uint16_t> ports;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// A display that records what the tests look at: presents, bells, and the
// cursor's shape the last time it was shown.
class RecordingDisplay final : public Display {
 public:
  void cleared() override {}
  void characterPut(std::uint8_t) override {}
  void lineAdvanced(bool) override {}
  void bellRung() override { ++bells; }
  void present(const ScreenModel& model) override {
    ++presents;
    if (model.cursorVisible) shownShape = model.cursorShape;
  }
  bool showsScreen() const override { return showing; }
  int presents = 0;
  int bells = 0;
  std::optional<CursorShape> shownShape;
  bool showing = true;  // false: as a terminal too small for the screen
};

// A row of the screen without its trailing blanks.
inline std::string trimmedRow(const ScreenModel& model, int row) {
  std::string text = model.rowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A clock set by hand.
class FixedClock final : public Clock {
 public:
  TimeOfDay timeOfDay() override { return time; }
  CalendarDate date() override { return day; }
  Moment now() override { return moment; }
  TimeOfDay time{12, 34, 56, 0};
  CalendarDate day{2026, 12, 12};
  Moment moment{std::chrono::seconds(1'797'078'896)};  // 2026-12-12T12:34:56Z
};

// Files kept in memory, in one directory "/mem": enough for the call log.
class MemoryFileSystem final : public FileSystem {
 public:
  int openDirectory(const std::string& path) override {
    directories_[++lastHandle_] = path.empty() ? "/mem" : path.front() == '/' ? path : "/mem/" + path;
    return lastHandle_;
  }
  int openAt(int directory, const std::string& name, int flags, mode_t) override {
    const std::string path =
        directories_.at(directory) + (directories_.at(directory) == "/" ? "" : "/") + name;
    if (files.count(path) == 0) {
      if ((flags & O_CREAT) == 0) return -ENOENT;
      files[path];
    }
    handles_[++lastHandle_] = Handle{path, 0};
    return lastHandle_;
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    Handle& h = handles_.at(fd);
    const std::string& data = files[h.path];
    const std::size_t n = h.offset >= data.size() ? 0 : std::min(size, data.size() - h.offset);
    std::memcpy(buffer, data.data() + h.offset, n);
    h.offset += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    if (failWrites) return -ENOSPC;
    Handle& h = handles_.at(fd);
    std::string& data = files[h.path];
    if (data.size() < h.offset + size) data.resize(h.offset + size);
    std::memcpy(data.data() + h.offset, buffer, size);
    h.offset += size;
    ++writes;
    return static_cast<ssize_t>(size);
  }
  off_t seek(int fd, off_t offset, int whence) override {
    Handle& h = handles_.at(fd);
    const auto base = whence == SEEK_END ? files[h.path].size() : whence == SEEK_CUR ? h.offset : 0;
    h.offset = base + static_cast<std::size_t>(offset);
    return static_cast<off_t>(h.offset);
  }
  int close(int fd) override { return handles_.erase(fd) + directories_.erase(fd) == 1 ? 0 : -EBADF; }
  int status(int fd, struct stat& info) override {
    info = {};
    if (const auto directory = directories_.find(fd); directory != directories_.end()) {
      info.st_mode = S_IFDIR | 0755;
      info.st_nlink = 2;
      info.st_ino = std::hash<std::string>{}(directory->second);
      return 0;
    }
    info.st_mode = S_IFREG | 0644;
    info.st_size = static_cast<off_t>(files[handles_.at(fd).path].size());
    return 0;
  }
  int truncate(int fd, off_t size) override {
    files[handles_.at(fd).path].resize(static_cast<std::size_t>(size));
    return 0;
  }
  ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override {
    std::string& data = files[handles_.at(fd).path];
    const auto at = static_cast<std::size_t>(offset);
    if (data.size() < at + size) data.resize(at + size);
    std::memcpy(data.data() + at, buffer, size);
    return static_cast<ssize_t>(size);
  }
  int syncData(int fd) override { return handles_.count(fd) == 1 ? 0 : -EBADF; }
  int lockExclusive(int fd, std::chrono::milliseconds) override {
    return handles_.count(fd) == 1 ? 0 : -EBADF;
  }
  std::optional<std::string> findIgnoringCase(int handle, const std::string& name) override {
    const std::string& directory = directories_.at(handle);
    for (const auto& [path, data] : files) {
      const std::string entry = path.substr(directory.size() + 1);
      if (path.rfind(directory + "/", 0) == 0 && strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
    }
    return std::nullopt;
  }

  std::map<std::string, std::string> files;  // full path -> contents
  int writes = 0;
  bool failWrites = false;  // every write fails as on a full disk

 private:
  struct Handle {
    std::string path;
    std::size_t offset;
  };
  std::map<int, Handle> handles_;
  std::map<int, std::string> directories_;  // open directories: handle -> path
  int lastHandle_ = 2;
};

}  // namespace tonalog::testing
