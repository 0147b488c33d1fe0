#include "decoder/GpioReceiver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/RunTimeError.h"

namespace tonalog {

namespace {

constexpr const char* kDevRoot = "/dev/";

[[noreturn]] void fail(const std::string& message) { throw GpioError("gpio: " + message); }

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string describe(const GpioChipInfo& info) { return info.name + " '" + info.label + "'"; }

// The chips there are, for a message, and the one with the label sought, if any.
struct Survey {
  std::unique_ptr<GpioChip> match;
  std::vector<std::string> chips;  // each as its name and label, or its name alone where it cannot be opened
  std::string deniedPath;          // the first chip the user may not open
};

Survey survey(GpioSystem& system, const std::optional<std::string>& label) {
  Survey result;
  for (const std::string& path : system.chipPaths()) {
    int error = 0;
    std::unique_ptr<GpioChip> chip = system.openChip(path, error);
    if (!chip) {
      if (isPermissionError(error) && result.deniedPath.empty()) result.deniedPath = path;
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

[[noreturn]] void failPermission(GpioSystem& system, const std::string& path, const std::string& purpose) {
  const std::string group = system.groupOf(path);
  std::string message = "no permission to open " + path + purpose + ": ";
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
  if (error == ENOENT) failNoChip(wanted, survey(system, std::nullopt));
  if (isPermissionError(error)) failPermission(system, path, "");
  if (error == ENOTTY || error == ENODEV) fail("'" + wanted + "' is no GPIO chip");
  fail("cannot open " + path + ": " + std::strerror(error));
}

// The chip `wanted` names: a path, a number, a device's name, or else a label.
std::unique_ptr<GpioChip> findChip(GpioSystem& system, const std::string& wanted) {
  if (wanted.find('/') != std::string::npos) return openAt(system, wanted, wanted);
  const bool number = std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string name = number ? "gpiochip" + wanted : wanted;
  const std::vector<std::string> paths = system.chipPaths();
  if (std::find(paths.begin(), paths.end(), kDevRoot + name) != paths.end()) {
    return openAt(system, kDevRoot + name, wanted);
  }
  Survey found = survey(system, wanted);
  if (found.match) return std::move(found.match);
  if (!found.deniedPath.empty())
    failPermission(system, found.deniedPath, " to look for the label '" + wanted + "'");
  failNoChip(wanted, found);
}

std::string lineName(const GpioWiring& wiring, std::size_t signal) {
  return std::string(gpioSignalName(signal)) + "=" + std::to_string(wiring.offsets[signal]);
}

void checkOffsets(const GpioWiring& wiring, const GpioChipInfo& info) {
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    if (wiring.offsets[s] < info.lineCount) continue;
    fail(lineName(wiring, s) + " is beyond the lines of " + describe(info) +
         (info.lineCount == 0 ? std::string(", which has none")
                              : " (0-" + std::to_string(info.lineCount - 1) + ")"));
  }
}

// After a request refused as busy: the line another consumer holds, and who.
[[noreturn]] void failBusy(GpioChip& chip, const GpioWiring& wiring, const GpioChipInfo& info) {
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    const std::optional<std::string> holder = chip.holderOf(wiring.offsets[s]);
    if (!holder) continue;
    fail("line " + std::to_string(wiring.offsets[s]) + " (" + gpioSignalName(s) + ") of " + info.name +
         " is already used by " +
         (holder->empty() ? std::string("a consumer that gave no name") : "'" + *holder + "'"));
  }
  fail("a line of " + info.name + " is already in use, by a consumer that could not be told");
}

}  // namespace

GpioReceiver::GpioReceiver(GpioSystem& system, const GpioWiring& wiring)
    : chip_(findChip(system, wiring.chip)), info_(chip_->info()), activeLow_(wiring.activeLow) {
  checkOffsets(wiring, info_);
  requestLines(wiring, system);
}

void GpioReceiver::requestLines(const GpioWiring& wiring, GpioSystem& system) {
  const int result = chip_->requestInputs(wiring.offsets, kConsumer);
  if (result == 0) return;
  if (result == -EBUSY) failBusy(*chip_, wiring, info_);
  if (isPermissionError(-result)) failPermission(system, kDevRoot + info_.name, "");
  std::string lines;
  for (std::size_t s = 0; s < kGpioSignals; ++s) lines += (s == 0 ? "" : ", ") + lineName(wiring, s);
  fail("cannot request " + lines + " of " + info_.name + ": " + std::strerror(-result));
}

std::uint8_t GpioReceiver::readPortByte(std::uint16_t port) {
  static_cast<void>(port);
  std::array<int, kGpioSignals> levels{};
  if (chip_->readLevels(levels) != 0) throw RunTimeError("Device I/O error", "on " + info_.name);
  return statusByte(levels, activeLow_);
}

std::uint8_t GpioReceiver::statusByte(std::span<const int, kGpioSignals> levels,
                                      const std::array<bool, kGpioSignals>& activeLow) {
  const auto asserted = [&](std::size_t s) { return (levels[s] != 0) != activeLow[s]; };
  unsigned byte = 0x07;
  for (std::size_t q = kQ1; q <= kQ4; ++q) {
    if (asserted(q)) byte |= 8U << q;
  }
  if (!asserted(kStD)) byte |= 0x80;
  return static_cast<std::uint8_t>(byte);
}

std::unique_ptr<PortReader> openGpioReceiver(const std::string& text) {
  const GpioWiring wiring = parseGpioWiring(text);
  const std::unique_ptr<GpioSystem> system = libgpiodSystem();
  return std::make_unique<GpioReceiver>(*system, wiring);
}

}  // namespace tonalog
