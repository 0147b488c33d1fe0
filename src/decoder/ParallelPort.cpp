// The parallel port's status register, acquired by the first of three ways
// that works (see ParallelPort.h), with advice on each way that did not.
#include "decoder/ParallelPort.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/NumberText.h"
#include "base/RunTimeError.h"

namespace tonalog {

namespace {

constexpr const char* kModulesHint = "load the modules (sudo modprobe parport_pc ppdev)";
constexpr const char* kCapabilityHint = "grant the capability (sudo setcap cap_sys_rawio+ep build/tonalog)";

// A port number or address in hexadecimal, as the user gives it: "379".
std::string hex(unsigned long value) { return NumberText::hexText(static_cast<std::int32_t>(value)); }

// The base address that goes with a status address.
std::uint16_t baseOf(std::uint16_t status) { return static_cast<std::uint16_t>(status - 1); }

// The system's words for an errno.
std::string errorText(int error) { return std::strerror(error); }

// Whether an errno is a refusal rather than an absence.
bool isRefusal(int error) { return error == EACCES || error == EPERM; }

// Whether an errno says nothing is there to be opened.
bool isAbsence(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

// Whether a claim's errno says another program kept the port.
bool isHeld(int error) { return error == ETIMEDOUT || error == EINTR || error == EAGAIN || error == EBUSY; }

// The N of "parportN", or nothing for any other name.
std::optional<unsigned> parportNumber(std::string_view name) {
  constexpr std::string_view prefix = "parport";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// The first whole decimal number of a text, standing alone ("888\t1912\n" gives 888).
std::optional<unsigned long> firstNumber(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return std::nullopt;
  const char* last = text.data() + text.size();
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, last, value);
  if (error != std::errc{} || (end != last && std::strchr(" \t\n", *end) == nullptr)) return std::nullopt;
  return value;
}

// What a one-byte read that did not give its byte did instead.
std::string readFailureText(ssize_t n) {
  if (n < 0) return "failed (" + errorText(static_cast<int>(-n)) + ")";
  return "gave " + std::to_string(n) + " bytes instead of 1";
}

}  // namespace

// The real system calls, owned by the port.
ParallelPort::ParallelPort() : ParallelPort(std::make_unique<LinuxPortSystem>(), kProcRoot, kDevRoot) {}

// Someone else's system calls, a fake's in the tests.
ParallelPort::ParallelPort(PortSystem& system, std::string procRoot, std::string devRoot)
    : system_(system), procRoot_(std::move(procRoot)), devRoot_(std::move(devRoot)) {}

// Holds the system calls it was given for as long as it lives.
ParallelPort::ParallelPort(std::unique_ptr<PortSystem> owned, std::string procRoot, std::string devRoot)
    : owned_(std::move(owned)),
      system_(*owned_),
      procRoot_(std::move(procRoot)),
      devRoot_(std::move(devRoot)) {}

// Gives back whatever the register was acquired with.
ParallelPort::~ParallelPort() { letGo(); }

// Keeps the first way that works; raises the run's error when none does.
void ParallelPort::acquire(std::uint16_t port) {
  if (way_ != Way::None && port == port_) return;
  letGo();
  failures_.clear();
  advice_.clear();
  port_ = port;
  if (tryPpdev() || tryPortIo() || tryDevPort()) return;
  failAcquire();
}

// One raw byte of the register, acquiring it first if it is not yet held.
std::uint8_t ParallelPort::readPortByte(std::uint16_t port) {
  if (way_ == Way::None || port != port_) acquire(port);
  switch (way_) {
    case Way::Ppdev: return readClaimed();
    case Way::PortIo: return system_.inb(port_);
    default: return readDevPort();
  }
}

// The ports under the proc tree whose base-addr file starts with a number.
std::vector<KnownPort> ParallelPort::knownPorts() const {
  std::vector<KnownPort> ports;
  for (const std::string& name : system_.listDirectory(procRoot_)) {
    const std::optional<unsigned> number = parportNumber(name);
    if (!number) continue;
    const std::optional<std::string> text = system_.readTextFile(procRoot_ + "/" + name + "/base-addr");
    const std::optional<unsigned long> base = text ? firstNumber(*text) : std::nullopt;
    if (base) ports.push_back(KnownPort{name, *number, *base});
  }
  std::sort(ports.begin(), ports.end(),
            [](const KnownPort& a, const KnownPort& b) { return a.number < b.number; });
  return ports;
}

// Way 1: the port-sharing device whose base address is the status address less one.
bool ParallelPort::tryPpdev() {
  const std::vector<KnownPort> ports = knownPorts();
  const auto match =
      std::find_if(ports.begin(), ports.end(), [&](const KnownPort& p) { return p.base == baseOf(port_); });
  if (match != ports.end()) return claimDevice(devRoot_ + "/" + match->name);
  const std::string account =
      ports.empty() ? std::string("ppdev: the system knows no parallel port; ") + kModulesHint + "."
                    : "ppdev: no parallel port the system knows has base " + hex(baseOf(port_)) +
                          "; check the card's address, or " + kModulesHint + " if its port is missing.";
  failures_.push_back({Cause::Missing, account});
  return false;
}

// Opens and claims a port-sharing device, waiting at most kClaimBound for it.
bool ParallelPort::claimDevice(const std::string& path) {
  const int fd = system_.open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = -fd;
    const std::string hint = isRefusal(error) ? "; join group lp (sudo usermod -aG lp $USER) and log in again"
                             : isAbsence(error) ? std::string("; ") + kModulesHint
                                                : std::string();
    failures_.push_back(
        {causeOf(error), "ppdev: " + path + " could not be opened (" + errorText(error) + ")" + hint + "."});
    return false;
  }
  const int claimed = system_.claimPort(fd, kClaimBound);
  if (claimed == 0) return keep(Way::Ppdev, fd, path);
  system_.close(fd);
  noteClaimFailure(path, -claimed);
  return false;
}

// Why a claim failed: above all, a port another program kept beyond the bound.
void ParallelPort::noteClaimFailure(const std::string& path, int error) {
  if (!isHeld(error)) {
    failures_.push_back(
        {causeOf(error), "ppdev: " + path + " could not be claimed (" + errorText(error) + ")."});
    return;
  }
  const std::string waited = std::to_string(kClaimBound.count() / 1000) + " s";
  failures_.push_back({Cause::Held, "ppdev: " + path + " is held by another program (the claim waited " +
                                        waited +
                                        " without getting it); end that program or let its print job finish, "
                                        "then start again."});
}

// Makes a way that worked the one every read takes.
bool ParallelPort::keep(Way way, int fd, const std::string& device) {
  way_ = way;
  fd_ = fd;
  device_ = device;
  return true;
}

// How an errno counts for the run's message, for every failure but a held claim.
ParallelPort::Cause ParallelPort::causeOf(int error) {
  if (isRefusal(error)) return Cause::Refused;
  return error == EIO ? Cause::IoError : Cause::Missing;
}

// Way 2: permission for the one port, then port instructions.
bool ParallelPort::tryPortIo() {
  if (!system_.hasPortInstructions()) {
    failures_.push_back({Cause::Missing, "Direct port access: not available on this processor."});
    return false;
  }
  const int granted = system_.ioperm(port_, 1, true);
  if (granted == 0) return keep(Way::PortIo, -1, "direct port access");
  notePortIoFailure(-granted);
  return false;
}

// Why the permission was not granted: refused, not offered by the kernel, or else.
void ParallelPort::notePortIoFailure(int error) {
  const std::string because = " (" + errorText(error) + ")";
  if (isRefusal(error)) {
    failures_.push_back({Cause::Refused, "Direct port access: refused" + because + "; " + kCapabilityHint +
                                             "; a kernel in lockdown refuses it even then."});
  } else if (error == ENOSYS) {
    failures_.push_back(
        {Cause::Missing, "Direct port access: this kernel does not offer it" + because + "."});
  } else {
    failures_.push_back({causeOf(error), "Direct port access: failed" + because + "."});
  }
}

// Way 3: /dev/port, kept only if a first one-byte read at the port works.
bool ParallelPort::tryDevPort() {
  const std::string path = devRoot_ + "/port";
  const int fd = system_.open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = -fd;
    const std::string hint = isRefusal(error)   ? "; it needs the same capability (cap_sys_rawio)"
                             : isAbsence(error) ? "; this kernel does not offer it"
                                                : "";
    failures_.push_back(
        {causeOf(error), path + ": could not be opened (" + errorText(error) + ")" + hint + "."});
    return false;
  }
  std::uint8_t byte = 0;
  const ssize_t n = system_.pread(fd, &byte, 1, port_);
  if (n == 1) return keep(Way::DevPort, fd, path);
  system_.close(fd);
  failures_.push_back(
      {Cause::IoError, path + ": reading port " + hex(port_) + " " + readFailureText(n) + "."});
  return false;
}

// The status register of the claimed port-sharing device.
std::uint8_t ParallelPort::readClaimed() {
  std::uint8_t status = 0;
  const int result = system_.readStatus(fd_, status);
  if (result != 0) failRead("failed (" + errorText(-result) + ")");
  return status;
}

// One byte of /dev/port at the port's offset, which has to come whole.
std::uint8_t ParallelPort::readDevPort() {
  std::uint8_t byte = 0;
  const ssize_t n = system_.pread(fd_, &byte, 1, port_);
  if (n == 1) return byte;
  failRead(readFailureText(n));
}

// Gives back what the way that worked holds: the claim, the permission, the descriptor.
void ParallelPort::letGo() {
  switch (way_) {
    case Way::Ppdev:
      system_.releasePort(fd_);
      system_.close(fd_);
      break;
    case Way::PortIo: system_.ioperm(port_, 1, false); break;
    case Way::DevPort: system_.close(fd_); break;
    case Way::None: break;
  }
  way_ = Way::None;
  fd_ = -1;
  device_.clear();
}

// Writes the advice on every way and raises the weightiest cause's message.
void ParallelPort::failAcquire() {
  advice_ = "Tonalog could not read the receiver's status register at port " + hex(port_) +
            " (hexadecimal; the parallel port's base address is " + hex(baseOf(port_)) + ").";
  Cause weightiest = Cause::Missing;
  for (const Failure& failure : failures_) {
    advice_ += " " + failure.account;
    weightiest = std::max(weightiest, failure.cause);
  }
  advice_ += " Parallel ports this system knows: " + knownPortsText() + ".";
  const char* message = weightiest == Cause::IoError   ? "Device I/O error"
                        : weightiest == Cause::Refused ? "Permission denied"
                                                       : "Device unavailable";
  throw RunTimeError(message, "at port " + hex(port_));
}

// A read of an acquired register that failed: the run ends on an I/O error.
void ParallelPort::failRead(const std::string& what) {
  advice_ = "Reading the receiver's status register at port " + hex(port_) + " through " + device_ + " " +
            what + "; the run ended there.";
  throw RunTimeError("Device I/O error", "at port " + hex(port_));
}

// "parport0 at 378, parport1 at 278", or "none".
std::string ParallelPort::knownPortsText() const {
  std::string text;
  for (const KnownPort& port : knownPorts())
    text += (text.empty() ? "" : ", ") + port.name + " at " + hex(port.base);
  return text.empty() ? "none" : text;
}

}  // namespace tonalog
