// The file system as the append-only file uses it: a few POSIX calls behind
// an interface, so that tests can make any call fail the way a disk can.
// Every call returns its result, or the negated errno on failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace tonalog {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A directory opened for the names in it (O_PATH | O_DIRECTORY): a
  // descriptor, or -errno. A relative path starts at the current directory,
  // and "" is the current directory itself.
  virtual int openDirectory(const std::string& path) = 0;
  // openat(2): the entry `name` of the open `directory`; a descriptor, or -errno.
  virtual int openAt(int directory, const std::string& name, int flags, mode_t mode) = 0;
  // read(2): bytes read, or -errno.
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  // write(2): bytes written (possibly fewer than asked), or -errno.
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
  // lseek(2): the new offset, or -errno.
  virtual off_t seek(int fd, off_t offset, int whence) = 0;
  // close(2): 0, or -errno.
  virtual int close(int fd) = 0;
  // fstat(2), of a file or an open directory: 0 with `info` filled in, or -errno.
  virtual int status(int fd, struct stat& info) = 0;
  // ftruncate(2): 0, or -errno.
  virtual int truncate(int fd, off_t size) = 0;
  // pwrite(2): bytes written at `offset` (possibly fewer than asked), or -errno.
  virtual ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
  // fdatasync(2): 0 once the data is on the disk, or -errno.
  virtual int syncData(int fd) = 0;
  // An exclusive open-file-description lock (F_OFD_SETLKW) on the whole
  // file, waited for up to `patience`: 0, -ETIMEDOUT when another holder kept
  // it that long, or -errno.
  virtual int lockExclusive(int fd, std::chrono::milliseconds patience) = 0;
  // The name of an entry of the open `directory` equal to `name` when ASCII
  // case is ignored, preferring an exact match; nothing when there is none
  // or the directory cannot be read.
  virtual std::optional<std::string> findIgnoringCase(int directory, const std::string& name) = 0;
};

// Whether two names are equal when ASCII letters are compared without case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The real file system.
class PosixFileSystem final : public FileSystem {
 public:
  int openDirectory(const std::string& path) override;
  int openAt(int directory, const std::string& name, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  off_t seek(int fd, off_t offset, int whence) override;
  int close(int fd) override;
  int status(int fd, struct stat& info) override;
  int truncate(int fd, off_t size) override;
  ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override;
  int syncData(int fd) override;
  int lockExclusive(int fd, std::chrono::milliseconds patience) override;
  std::optional<std::string> findIgnoringCase(int directory, const std::string& name) override;
};

}  // namespace tonalog
