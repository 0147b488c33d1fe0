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

// The result of a call that answers -1 and sets errno on failure.
int resultOf(int value) { return value < 0 ? -errno : value; }

}  // namespace

int LinuxPortSystem::open(const std::string& path, int flags) {
  return resultOf(::open(path.c_str(), flags));
}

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
