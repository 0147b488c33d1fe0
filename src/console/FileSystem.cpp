// The real file system: each call is the POSIX call itself, retried when a
// signal interrupts it, with failures turned into negated errno values.
#include "console/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace tonalog {

namespace {

// A call's result, or the negated errno when it failed.
template <typename Result>
Result resultOrError(Result result) {
  return result < 0 ? static_cast<Result>(-errno) : result;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

// Whether two names are equal when ASCII letters are compared without case.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}


// open(2), retried when interrupted.
int PosixFileSystem::open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return resultOrError(fd);
}

// read(2), retried when interrupted.
ssize_t PosixFileSystem::read(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do n = ::read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return resultOrError(n);
}

// write(2), retried when interrupted before writing anything.
ssize_t PosixFileSystem::write(int fd, const void* buffer, std::size_t size) {
  ssize_t n;
  do n = ::write(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return resultOrError(n);
}

// lseek(2).
off_t PosixFileSystem::seek(int fd, off_t offset, int whence) { return resultOrError(::lseek(fd, offset, whence)); }

// close(2), never repeated: on Linux the descriptor is released even when the
// call is interrupted, and closing it again could close another file's.
int PosixFileSystem::close(int fd) {
  const int result = ::close(fd);
  if (result < 0 && errno == EINTR) return 0;
  return resultOrError(result);
}

// getcwd(3); empty when the directory has been removed or cannot be named.
std::string PosixFileSystem::currentDirectory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::current_path(error);
  if (error || !directory.is_absolute()) return {};
  return directory.string();
}

// Reads the directory once: an exact match ends the search, the first match
// without regard to case is kept in case none follows.
std::optional<std::string> PosixFileSystem::findIgnoringCase(const std::string& directory, const std::string& name) {
  const std::unique_ptr<DIR, DirectoryCloser> entries(::opendir(directory.c_str()));
  if (!entries) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view entryName(entry->d_name);
    if (entryName == name) return name;
    if (!found && equalIgnoringCase(entryName, name)) found = std::string(entryName);
  }
  return found;
}

}  // namespace tonalog
