// Real files for the file tests: a fresh folder per test that is the current
// directory while the test runs, whole-file reads and writes, and a file
// system that passes every call to the real one but can be made to fail the
// way a disk can, keeping count of the handles left open.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/FileSystem.h"

namespace tonalog::testing {

// A new empty folder, entered on construction; left and removed on destruction.
class TemporaryFolder {
 public:
  TemporaryFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonalog-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

// The whole content of a file, byte for byte.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file's content with exactly these bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> folderListing(const std::string& folder = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs of a few pages mounted on a new folder, for a disk that really
// fills up; unmounted on destruction. `mounted()` is false where mounting is
// not allowed (not root, no mount rights in the container).
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, std::size_t bytes) : folder_(folder) {
    std::filesystem::create_directory(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("tonalog-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Every signal's handler and the thread's signal mask, put back as they were
// when the object goes, so that a test may install the program's own.
class SavedSignals {
 public:
  SavedSignals() {
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, nullptr, &actions_[signal]);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
  }
  ~SavedSignals() {
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &actions_[signal], nullptr);
  }
  SavedSignals(const SavedSignals&) = delete;
  SavedSignals& operator=(const SavedSignals&) = delete;

 private:
  struct sigaction actions_[NSIG] {};
  sigset_t mask_{};
};

// What a forked child wrote back, and its status as waitpid gives it (-1
// when no child could be made).
struct ChildReport {
  std::string text;
  int status = -1;
};

// Runs `scenario` in a forked child and collects the text it returns.
inline ChildReport runInChild(const std::function<std::string()>& scenario) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string report = scenario();
    const ssize_t sent = ::write(channel[1], report.data(), report.size());
    ::_exit(sent == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  ChildReport result;
  char chunk[256];
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
    result.text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  if (child < 0 || ::waitpid(child, &result.status, 0) != child) result.status = -1;
  return result;
}

// What `scenario` reports from a forked child, with a note of how the child
// ended when it did not end cleanly.
inline std::string reportOfChild(const std::function<std::string()>& scenario) {
  const ChildReport child = runInChild(scenario);
  if (child.status == -1) return "no child";
  if (WIFSIGNALED(child.status))
    return child.text + " (killed by signal " + std::to_string(WTERMSIG(child.status)) + ")";
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    return child.text + " (status " + std::to_string(child.status) + ")";
  }
  return child.text;
}

// The real file system with faults on demand. Every errno field that is not
// zero makes its call fail with that errno; a write budget lets writes take
// that many bytes in all (cutting the write that reaches it short) before
// they fail with writeError, or write nothing when writeError is 0.
class FaultyFileSystem final : public FileSystem {
 public:
  int openError = 0;    // opens that do not create
  int createError = 0;  // opens with O_CREAT
  int readError = 0;
  std::optional<std::size_t> writeBudget;
  int writeError = 0;
  int closeError = 0;  // the handle is still released
  int syncError = 0;
  int lockError = 0;
  std::chrono::milliseconds lockPatience{};  // the patience of the latest lock asked for
  std::vector<int> openFlags;                // the flags of every open asked for, in order
  std::vector<std::string> lookedUpIn;       // the path of the directory of every case-blind lookup, in order
  // What happens meanwhile, as another process or a signal might make it
  // happen: just before each lock is taken, and just before each write.
  std::function<void()> beforeLock;
  std::function<void()> beforeWrite;

  // How many handles are open that were never closed.
  std::size_t openHandles() const { return handles_.size(); }

  int openDirectory(const std::string& path) override {
    const int fd = real_.openDirectory(path);
    if (fd >= 0) handles_.insert(fd);
    return fd;
  }
  int openAt(int directory, const std::string& name, int flags, mode_t mode) override {
    openFlags.push_back(flags);
    const int injected = (flags & O_CREAT) != 0 ? createError : openError;
    if (injected != 0) return -injected;
    const int fd = real_.openAt(directory, name, flags, mode);
    if (fd >= 0) handles_.insert(fd);
    return fd;
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    return readError != 0 ? -readError : real_.read(fd, buffer, size);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    if (beforeWrite) beforeWrite();
    if (!writeBudget) return real_.write(fd, buffer, size);
    if (*writeBudget == 0) return -writeError;
    const ssize_t n = real_.write(fd, buffer, std::min(size, *writeBudget));
    if (n > 0) *writeBudget -= static_cast<std::size_t>(n);
    return n;
  }
  off_t seek(int fd, off_t offset, int whence) override { return real_.seek(fd, offset, whence); }
  int close(int fd) override {
    handles_.erase(fd);
    const int result = real_.close(fd);
    return closeError != 0 ? -closeError : result;
  }
  int status(int fd, struct stat& info) override { return real_.status(fd, info); }
  int truncate(int fd, off_t size) override { return real_.truncate(fd, size); }
  ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override {
    return real_.writeAt(fd, buffer, size, offset);
  }
  int syncData(int fd) override { return syncError != 0 ? -syncError : real_.syncData(fd); }
  int lockExclusive(int fd, std::chrono::milliseconds patience) override {
    lockPatience = patience;
    if (beforeLock) beforeLock();
    return lockError != 0 ? -lockError : real_.lockExclusive(fd, patience);
  }
  std::optional<std::string> findIgnoringCase(int directory, const std::string& name) override {
    std::error_code unnamed;
    lookedUpIn.push_back(
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(directory), unnamed));
    return real_.findIgnoringCase(directory, name);
  }

  // The current directory's path.
  static std::string currentDirectory() { return std::filesystem::current_path().string(); }

 private:
  PosixFileSystem real_;
  std::set<int> handles_;
};

}  // namespace tonalog::testing
