// The real file system: each call is the POSIX call itself, retried when a
// signal interrupts it, with failures turned into negated errno values.
#include "base/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "base/BoundedCall.h"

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

// open(2) of the directory for its names only, which needs no right to read it.
int PosixFileSystem::openDirectory(const std::string& path) {
  return resultOrError(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// openat(2), retried when interrupted.
int PosixFileSystem::openAt(int directory, const std::string& name, int flags, mode_t mode) {
  int fd;
  do fd = ::openat(directory, name.c_str(), flags, mode);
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
off_t PosixFileSystem::seek(int fd, off_t offset, int whence) {
  return resultOrError(::lseek(fd, offset, whence));
}

// close(2), never repeated: on Linux the descriptor is released even when the
// call is interrupted, and closing it again could close another file's.
int PosixFileSystem::close(int fd) {
  const int result = ::close(fd);
  if (result < 0 && errno == EINTR) return 0;
  return resultOrError(result);
}

// fstat(2).
int PosixFileSystem::status(int fd, struct stat& info) { return resultOrError(::fstat(fd, &info)); }

// ftruncate(2), retried when interrupted.
int PosixFileSystem::truncate(int fd, off_t size) {
  int result;
  do result = ::ftruncate(fd, size);
  while (result < 0 && errno == EINTR);
  return resultOrError(result);
}

// pwrite(2), retried when interrupted before writing anything.
ssize_t PosixFileSystem::writeAt(int fd, const void* buffer, std::size_t size, off_t offset) {
  ssize_t n;
  do n = ::pwrite(fd, buffer, size, offset);
  while (n < 0 && errno == EINTR);
  return resultOrError(n);
}

// fdatasync(2), retried when interrupted.
int PosixFileSystem::syncData(int fd) {
  int result;
  do result = ::fdatasync(fd);
  while (result < 0 && errno == EINTR);
  return resultOrError(result);
}

// F_OFD_SETLKW under a bounded wait: a signal (the bound's timer, or a break
// from outside) interrupts it, and it is waited for again until the bound.
int PosixFileSystem::lockExclusive(int fd, std::chrono::milliseconds patience) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return -errno;
  return callWithinBound(patience, [fd, &whole] { return resultOrError(::fcntl(fd, F_OFD_SETLKW, &whole)); });
}

// Reads the directory once: an exact match ends the search, the first match
// without regard to case is kept in case none follows.
std::optional<std::string> PosixFileSystem::findIgnoringCase(int directory, const std::string& name) {
  const int readable = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return std::nullopt;
  const std::unique_ptr<DIR, DirectoryCloser> entries(::fdopendir(readable));
  if (!entries) {
    ::close(readable);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view entryName(entry->d_name);
    if (entryName == name) return name;
    if (!found && equalIgnoringCase(entryName, name)) found = std::string(entryName);
  }
  return found;
}

}  // namespace tonalog
