// This machine's GPIO chips through libgpiod's 1.x API (1.6 on Debian 12):
// every call into the library is in this file.
#include <gpiod.h>
#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "decoder/GpioSystem.h"

namespace tonalog {

namespace {

constexpr const char* kDevRoot = "/dev";
constexpr std::string_view kChipPrefix = "gpiochip";

class LibgpiodChip final : public GpioChip {
 public:
  explicit LibgpiodChip(gpiod_chip* chip) : chip_(chip) { gpiod_line_bulk_init(&bulk_); }
  ~LibgpiodChip() override {
    if (requested_) gpiod_line_release_bulk(&bulk_);
    gpiod_chip_close(chip_);
  }
  LibgpiodChip(const LibgpiodChip&) = delete;
  LibgpiodChip& operator=(const LibgpiodChip&) = delete;

  GpioChipInfo info() const override {
    return {gpiod_chip_name(chip_), gpiod_chip_label(chip_), gpiod_chip_num_lines(chip_)};
  }

  int requestInputs(std::span<const unsigned> offsets, const std::string& consumer) override {
    if (requested_ || offsets.empty() || offsets.size() > GPIOD_LINE_BULK_MAX_LINES) return -EINVAL;
    std::vector<unsigned> wanted(offsets.begin(), offsets.end());  // the library takes them unqualified
    if (gpiod_chip_get_lines(chip_, wanted.data(), static_cast<unsigned>(wanted.size()), &bulk_) != 0) {
      return -errno;
    }
    if (gpiod_line_request_bulk_input(&bulk_, consumer.c_str()) != 0) return -errno;
    requested_ = true;
    return 0;
  }

  std::optional<std::string> holderOf(unsigned offset) override {
    gpiod_line* line = gpiod_chip_get_line(chip_, offset);
    // Fresh information: what the library kept may be from before another program took the line.
    if (line == nullptr || gpiod_line_update(line) != 0 || !gpiod_line_is_used(line)) return std::nullopt;
    const char* consumer = gpiod_line_consumer(line);
    return std::string(consumer != nullptr ? consumer : "");
  }

  int readLevels(std::span<int> levels) override {
    if (!requested_ || levels.size() != gpiod_line_bulk_num_lines(&bulk_)) return -EINVAL;
    return gpiod_line_get_value_bulk(&bulk_, levels.data()) == 0 ? 0 : -errno;
  }

 private:
  gpiod_chip* chip_;
  gpiod_line_bulk bulk_;
  bool requested_ = false;
};

// The number of a chip device's name, "gpiochip12" -> 12; nothing for another name.
std::optional<unsigned long> chipNumber(const std::string& name) {
  if (name.rfind(kChipPrefix, 0) != 0 || name.size() == kChipPrefix.size()) return std::nullopt;
  const std::string digits = name.substr(kChipPrefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoul(digits);
}

class LibgpiodSystem final : public GpioSystem {
 public:
  std::vector<std::string> chipPaths() override {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kDevRoot, error)) {
      if (const auto number = chipNumber(entry.path().filename().string())) {
        found.emplace_back(*number, entry.path().string());
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
  }

  std::unique_ptr<GpioChip> openChip(const std::string& path, int& error) override {
    gpiod_chip* chip = gpiod_chip_open(path.c_str());
    if (chip == nullptr) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<LibgpiodChip>(chip);
  }

  std::string groupOf(const std::string& path) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* result = nullptr;
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr) {
      return std::to_string(status.st_gid);
    }
    return result->gr_name;
  }
};

}  // namespace

std::unique_ptr<GpioSystem> libgpiodSystem() { return std::make_unique<LibgpiodSystem>(); }

}  // namespace tonalog
