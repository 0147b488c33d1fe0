// The system calls the parallel-port reader makes, behind an interface so
// that tests can answer them as any machine would. Every call returns its
// result, or the negated errno on failure.
//
// The port-sharing driver's claim (PPCLAIM) waits for as long as another
// program holds the port and takes no notice of O_NONBLOCK; only a signal
// ends that wait. So the real claim runs under a one-shot timer aimed at the
// calling thread: when the bound has passed, the timer's signal breaks the
// wait and the claim answers -ETIMEDOUT. The timer and its handler are gone
// again before the claim returns; no thread is started.
#pragma once

#include "base/BoundedCall.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tonalog {

class PortSystem {
 public:
  virtual ~PortSystem() = default;
  // open(2): a descriptor, or -errno.
  virtual int open(const std::string& path, int flags) = 0;
  // close(2): 0, or -errno.
  virtual int close(int fd) = 0;
  // PPCLAIM on a port-sharing descriptor, waiting at most `bound` for a port
  // another program holds: 0, -ETIMEDOUT when the bound passed, or -errno.
  virtual int claimPort(int fd, std::chrono::milliseconds bound) = 0;
  // PPRELEASE: 0, or -errno.
  virtual int releasePort(int fd) = 0;
  // PPRSTATUS, the raw status register of a claimed port: 0, or -errno.
  virtual int readStatus(int fd, std::uint8_t& status) = 0;
  // Whether this processor has port instructions at all (ioperm and inb).
  virtual bool hasPortInstructions() const = 0;
  // ioperm(2) for `count` ports from `from`: 0, or -errno.
  virtual int ioperm(std::uint16_t from, unsigned count, bool turnOn) = 0;
  // The byte at `port`; only ever called for a port ioperm has granted.
  virtual std::uint8_t inb(std::uint16_t port) = 0;
  // pread(2): bytes read, or -errno.
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;
  // The whole text of a small file, or nothing when it cannot be read.
  virtual std::optional<std::string> readTextFile(const std::string& path) = 0;
  // The names in a directory (without "." and ".."), empty when it cannot be read.
  virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
};

// The real calls of this Linux machine.
class LinuxPortSystem final : public PortSystem {
 public:
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int claimPort(int fd, std::chrono::milliseconds bound) override;
  int releasePort(int fd) override;
  int readStatus(int fd, std::uint8_t& status) override;
  bool hasPortInstructions() const override;
  int ioperm(std::uint16_t from, unsigned count, bool turnOn) override;
  std::uint8_t inb(std::uint16_t port) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  std::optional<std::string> readTextFile(const std::string& path) override;
  std::vector<std::string> listDirectory(const std::string& path) override;
};

}  // namespace tonalog
