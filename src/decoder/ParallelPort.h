// The receiver card on a PC parallel port: its status register, read at the
// status address A (the port's base address B is A - 1).
//
// Acquiring the register tries three ways, in this order, and keeps the
// first that works:
//  1. ppdev: the /dev/parportN whose base address (from the proc tree)
//     is B, opened and claimed, shared with the printer driver; read with
//     PPRSTATUS. Group lp is enough. A port another program holds is waited
//     for at most kClaimBound.
//  2. Direct port access (x86 only): ioperm for A, then inb. Needs
//     CAP_SYS_RAWIO and a kernel that offers it.
//  3. /dev/port: a one-byte pread at offset A. Needs CAP_SYS_RAWIO too.
// When none works, acquiring raises the run-time error that ends the run
// ("Permission denied", "Device unavailable" or "Device I/O error", "at port
// 379") and leaves a paragraph of advice on each way's failure.
//
// Each read returns the register's byte as it is, no bit inverted or masked.
// A read that fails once the register was acquired (a port-sharing read
// refused, a /dev/port read that does not give exactly one byte) ends the run
// with "Device I/O error": no byte read is better than a made-up one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/PortReader.h"
#include "decoder/PortSystem.h"

namespace tonalog {

// A parallel port the system lists in its proc tree.
struct KnownPort {
  std::string name;    // "parport0", also its device's name
  unsigned number;     // 0 for parport0
  unsigned long base;  // base address
};

class ParallelPort final : public PortReader {
 public:
  static constexpr std::chrono::milliseconds kClaimBound{2000};
  static constexpr const char* kProcRoot = "/proc/sys/dev/parport";
  static constexpr const char* kDevRoot = "/dev";

  // Reads through this machine's own system calls.
  ParallelPort();
  // Reads through `system`, finding ports under `procRoot` and devices under `devRoot`.
  explicit ParallelPort(PortSystem& system, std::string procRoot = kProcRoot, std::string devRoot = kDevRoot);
  ~ParallelPort() override;
  ParallelPort(const ParallelPort&) = delete;
  ParallelPort& operator=(const ParallelPort&) = delete;

  void acquire(std::uint16_t port) override;
  std::uint8_t readPortByte(std::uint16_t port) override;
  std::string failureAdvice() const override { return advice_; }

  // The ports the proc tree lists, in order of their numbers.
  std::vector<KnownPort> knownPorts() const;

 private:
  enum class Way : std::uint8_t { None, Ppdev, PortIo, DevPort };
  // Why a way failed, in rising order of weight for the run's message.
  enum class Cause : std::uint8_t { Missing, Refused, Held, IoError };
  struct Failure {
    Cause cause;
    std::string account;  // one or two sentences: what went wrong, what to do
  };

  ParallelPort(std::unique_ptr<PortSystem> owned, std::string procRoot, std::string devRoot);

  bool tryPpdev();
  bool tryPortIo();
  void notePortIoFailure(int error);
  bool tryDevPort();
  bool claimDevice(const std::string& path);
  void noteClaimFailure(const std::string& path, int error);
  bool keep(Way way, int fd, const std::string& device);
  static Cause causeOf(int error);
  std::uint8_t readClaimed();
  std::uint8_t readDevPort();
  void letGo();
  [[noreturn]] void failAcquire();
  [[noreturn]] void failRead(const std::string& what);
  std::string knownPortsText() const;

  std::unique_ptr<PortSystem> owned_;
  PortSystem& system_;
  std::string procRoot_;
  std::string devRoot_;
  Way way_ = Way::None;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  std::string device_;  // what the reads go through, for the advice on a failed one
  std::vector<Failure> failures_;
  std::string advice_;
};

}  // namespace tonalog
