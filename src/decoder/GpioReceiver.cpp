/*
 * Turns a wiring description into a working receiver and exposes it as a port read. findChip,
 * survey and openAt locate and open the chip, and every failure becomes a GpioError that names
 * chips, lines, holders or groups. The constructor then checks the offsets and requests the lines:
 * Q1-Q4 together, and StD with edges, or as a plain input where the chip cannot report edges. At
 * run time each read goes through GpioEdgeLatch when edges were granted, or through pollLines
 * otherwise. A read failure throws RunTimeError through failRead.
 */
#include "decoder/GpioReceiver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/RunTimeError.h"

namespace tonalog {

namespace {

// The trailing slash lets kDevRoot + name give "/dev/gpiochip0", the same text chipPaths lists, so
// the two can be compared with find.
constexpr const char* kDevRoot = "/dev/";

[[noreturn]] void fail(const std::string& message) { throw GpioError("gpio: " + message); }

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

// rfind returns npos when there is no slash, and npos + 1 wraps to 0, so such a path comes back
// whole; "/dev/gpiochip3" gives "gpiochip3".
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string describe(const GpioChipInfo& info) { return info.name + " '" + info.label + "'"; }

// The chips there are, for a message, and the one with the label sought, if any.
struct Survey {
  std::unique_ptr<GpioChip> match;
  std::vector<std::string> chips;  // each as its name and label, or its name alone where it cannot be opened
  std::string deniedPath;          // the first chip the user may not open
  int deniedError = 0;             // and why: EACCES or EPERM
};

// Opens each chip in number order and stops at the first whose label equals `label`. Chips that
// open but do not match close again at the end of their iteration. With no label, every chip is
// only listed.
Survey survey(GpioSystem& system, const std::optional<std::string>& label) {
  Survey result;
  for (const std::string& path : system.chipPaths()) {
    int error = 0;
    std::unique_ptr<GpioChip> chip = system.openChip(path, error);
    if (!chip) {
      // Only the first refusal is kept, so a later chip's error cannot overwrite the path that the
      // message will name.
      if (isPermissionError(error) && result.deniedPath.empty()) {
        result.deniedPath = path;
        result.deniedError = error;
      }
      result.chips.push_back(baseName(path));
      continue;
    }
    const GpioChipInfo info = chip->info();
    if (label && info.label == *label) {
      result.match = std::move(chip);
      return result;
    }
    result.chips.push_back(describe(info));
  }
  return result;
}

// EACCES comes from the device's owner and mode, EPERM from a device policy
// (a systemd unit's DevicePolicy, a container's device list) whatever the
// groups are.
[[noreturn]] void failPermission(GpioSystem& system, const std::string& path, int error,
                                 const std::string& purpose) {
  std::string message = "no permission to open " + path + purpose + ": ";
  if (error == EPERM) {
    fail(message +
         "a device policy forbids it, whatever the groups; a systemd service needs "
         "DeviceAllow=char-gpiochip rw (the drop-in contrib/tonalog-gpio.conf adds it)");
  }
  // An empty group means stat failed; like a root-owned device, that can only be answered with
  // advice to add a udev rule.
  const std::string group = system.groupOf(path);
  if (group.empty() || group == "root") {
    message +=
        "only root may; give a group such as gpio access with a udev rule (the README shows one) "
        "and add the user to it";
  } else {
    message += "it belongs to group '" + group + "'; add the user to it (sudo usermod -aG " + group +
               " $USER) and log in again";
  }
  fail(message);
}

[[noreturn]] void failNoChip(const std::string& wanted, const Survey& found) {
  std::string chips;
  // Joins the listed chips with ", " and no separator before the first.
  for (const std::string& chip : found.chips) chips += (chips.empty() ? "" : ", ") + chip;
  fail("no GPIO chip '" + wanted + "' (" +
       (chips.empty() ? std::string("this system has no GPIO chips") : "chips on this system: " + chips) +
       ")");
}

// The chip whose device is at `path`, given as `wanted`.
std::unique_ptr<GpioChip> openAt(GpioSystem& system, const std::string& path, const std::string& wanted) {
  int error = 0;
  std::unique_ptr<GpioChip> chip = system.openChip(path, error);
  if (chip) return chip;
  // A path that does not exist is reported with the list of chips there are, so the user sees what
  // to ask for instead.
  if (error == ENOENT) failNoChip(wanted, survey(system, std::nullopt));
  if (isPermissionError(error)) failPermission(system, path, error, "");
  // The file opened at the system level but did not answer as a GPIO chip, so it is reported as
  // the wrong kind of device.
  if (error == ENOTTY || error == ENODEV) fail("'" + wanted + "' is no GPIO chip");
  fail("cannot open " + path + ": " + std::strerror(error));
}

// The chip `wanted` names: a path, a number, a device's name, or else a label.
std::unique_ptr<GpioChip> findChip(GpioSystem& system, const std::string& wanted) {
  // Any slash makes `wanted` a path, e.g. "/dev/gpiochip1", and skips every other kind of lookup.
  if (wanted.find('/') != std::string::npos) return openAt(system, wanted, wanted);
  const bool number = std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
  // A bare number names a device: "2" becomes "gpiochip2", looked up as "/dev/gpiochip2".
  const std::string name = number ? "gpiochip" + wanted : wanted;
  const std::vector<std::string> paths = system.chipPaths();
  // The name is only opened directly when the system lists it; anything else, e.g.
  // "pinctrl-bcm2711", falls through to a search by label.
  if (std::find(paths.begin(), paths.end(), kDevRoot + name) != paths.end()) {
    return openAt(system, kDevRoot + name, wanted);
  }
  Survey found = survey(system, wanted);
  if (found.match) return std::move(found.match);
  // A chip that could not be opened might carry the label, so a permission refusal is reported
  // instead of a missing chip.
  if (!found.deniedPath.empty())
    failPermission(system, found.deniedPath, found.deniedError, " to look for the label '" + wanted + "'");
  failNoChip(wanted, found);
}

// The signal's name, "=", and its offset, as messages name a line.
std::string lineName(const GpioWiring& wiring, std::size_t signal) {
  return std::string(gpioSignalName(signal)) + "=" + std::to_string(wiring.offsets[signal]);
}

void checkOffsets(const GpioWiring& wiring, const GpioChipInfo& info) {
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    // Valid offsets lie below lineCount; for a chip of 54 lines the message gives the range
    // "0-53".
    if (wiring.offsets[s] < info.lineCount) continue;
    fail(lineName(wiring, s) + " is beyond the lines of " + describe(info) +
         (info.lineCount == 0 ? std::string(", which has none")
                              : " (0-" + std::to_string(info.lineCount - 1) + ")"));
  }
}

// After a request refused as busy: the line another consumer holds, and who.
[[noreturn]] void failBusy(GpioChip& chip, const GpioWiring& wiring, const GpioChipInfo& info) {
  // Asks about each signal in order and reports the first line that has a holder; if none reports
  // one, the generic message below is thrown.
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    const std::optional<std::string> holder = chip.holderOf(wiring.offsets[s]);
    if (!holder) continue;
    fail("line " + std::to_string(wiring.offsets[s]) + " (" + gpioSignalName(s) + ") of " + info.name +
         " is already used by " +
         (holder->empty() ? std::string("a consumer that gave no name") : "'" + *holder + "'"));
  }
  fail("a line of " + info.name + " is already in use, by a consumer that could not be told");
}

// The errors of a chip that cannot tell a line's edges: it has no interrupt for it.
bool cannotTellEdges(int error) { return error == ENODEV || error == ENXIO || error == EOPNOTSUPP; }

}  // namespace

// chip_ is declared before info_, so it is set first and info_ can read from it.
GpioReceiver::GpioReceiver(GpioSystem& system, const GpioWiring& wiring)
    : chip_(findChip(system, wiring.chip)), info_(chip_->info()), activeLow_(wiring.activeLow) {
  // The offsets are checked before any request, so an offset out of range gets its own message
  // instead of a library error.
  checkOffsets(wiring, info_);
  requestLines(wiring, system);
}

void GpioReceiver::requestLines(const GpioWiring& wiring, GpioSystem& system) {
  // Never returns: EBUSY names the holder, a permission error names the group or the device
  // policy, and any other error lists the lines from first to last, e.g. Q1 to Q4 joined with ",
  // ".
  const auto refused = [&](int error, std::size_t first, std::size_t last) {
    if (error == EBUSY) failBusy(*chip_, wiring, info_);
    if (isPermissionError(error)) failPermission(system, kDevRoot + info_.name, error, "");
    std::string lines;
    for (std::size_t s = first; s <= last; ++s) lines += (s == first ? "" : ", ") + lineName(wiring, s);
    fail("cannot request " + lines + " of " + info_.name + ": " + std::strerror(error));
  };
  int error = 0;
  // Q1-Q4 in this order, so readLevels fills the levels in the order that gpioStatusByte and the
  // latch index them.
  const std::array<unsigned, 4> code = {wiring.offsets[kQ1], wiring.offsets[kQ2], wiring.offsets[kQ3],
                                        wiring.offsets[kQ4]};
  code_ = chip_->requestInputs(code, kConsumer, error);
  if (!code_) refused(error, kQ1, kQ4);
  edges_ = chip_->requestEdges(wiring.offsets[kStD], kConsumer, error);
  if (edges_) {
    // The latch keeps references to *edges_ and *code_, which the receiver owns for as long as the
    // latch lives.
    latch_.emplace(*edges_, *code_, activeLow_);
    return;
  }
  // Only a chip that cannot report edges falls back to polling StD; any other refusal of the edge
  // request ends construction.
  if (!cannotTellEdges(error)) refused(error, kStD, kStD);
  polled_ = chip_->requestInputs(std::span(&wiring.offsets[kStD], 1), kConsumer, error);
  if (!polled_) refused(error, kStD, kStD);
}

void GpioReceiver::acquire(std::uint16_t port) {
  static_cast<void>(port);
  // Cleared so that the first poll finding a tone already sounding reads Q for it.
  polledTone_ = false;
  if (!latch_) return;
  // restart gives the negated errno, turned positive again for the message.
  if (const int result = latch_->restart(); result != 0) failRead(-result);
}

std::uint8_t GpioReceiver::readPortByte(std::uint16_t port) {
  static_cast<void>(port);
  if (!latch_) return pollLines();
  std::uint8_t byte = 0;
  if (const int result = latch_->read(byte); result != 0) failRead(-result);
  return byte;
}

// A polled receiver has nothing to wait on, so -1 is returned.
int GpioReceiver::wakeDescriptor() const { return latch_ ? latch_->descriptor() : -1; }

void GpioReceiver::takeWake() {
  if (latch_) latch_->takeEdges();
}

std::optional<std::uint32_t> GpioReceiver::recommendedPace() const {
  if (latch_) return std::nullopt;
  return kPolledPace;
}

std::uint8_t GpioReceiver::pollLines() {
  std::array<int, 1> strobe{};
  if (const int result = polled_->readLevels(strobe); result != 0) failRead(-result);
  polledLevels_[kStD] = strobe[0];
  // The level counts as a tone after inversion: with active-low StD, raw 0 means a tone.
  const bool tone = (strobe[0] != 0) != activeLow_[kStD];
  // Q is read only where StD turns on between two reads: raw StD read as 0, 1, 1, 0 reads Q once,
  // at the second read, and the later reads keep that code.
  if (tone && !polledTone_) {
    // StD was high before this read began, so Q already holds the tone's code.
    std::array<int, 4> code{};
    if (const int result = code_->readLevels(code); result != 0) failRead(-result);
    std::copy(code.begin(), code.end(), polledLevels_.begin());
  }
  polledTone_ = tone;
  return gpioStatusByte(polledLevels_, activeLow_);
}

void GpioReceiver::failRead(int error) const {
  throw RunTimeError("Device I/O error", "on " + info_.name + " (" + std::strerror(error) + ")");
}

std::unique_ptr<GpioReceiver> openGpioReceiver(const std::string& text) {
  const GpioWiring wiring = parseGpioWiring(text);
  const std::unique_ptr<GpioSystem> system = libgpiodSystem();
  // The returned receiver keeps no reference to `system`, so the system object can be destroyed
  // when this function returns.
  return std::make_unique<GpioReceiver>(*system, wiring);
}

}  // namespace tonalog
