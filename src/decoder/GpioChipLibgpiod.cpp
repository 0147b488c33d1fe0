// This machine's GPIO chips through libgpiod's 1.x API (1.6 on Debian 12):
// every call into the library is in this file.
#include <fcntl.h>
#include <gpiod.h>
#include <grp.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "decoder/GpioSystem.h"

namespace tonalog {

namespace {

// Scanned for chip devices; each entry path comes out as "/dev/gpiochipN".
constexpr const char* kDevRoot = "/dev";
constexpr std::string_view kChipPrefix = "gpiochip";

// Lines of one chip requested together as inputs.
class LibgpiodInputs final : public GpioInputs {
 public:
  // Keeps a copy of the bulk that requestInputs filled; its line handles come from the chip, which
  // must outlive this object.
  explicit LibgpiodInputs(const gpiod_line_bulk& bulk) : bulk_(bulk) {}
  ~LibgpiodInputs() override { gpiod_line_release_bulk(&bulk_); }
  LibgpiodInputs(const LibgpiodInputs&) = delete;
  LibgpiodInputs& operator=(const LibgpiodInputs&) = delete;

  int readLevels(std::span<int> levels) override {
    // The span must match the number of lines requested, e.g. four levels for four lines; any
    // other size gives -EINVAL without reading.
    if (levels.size() != gpiod_line_bulk_num_lines(&bulk_)) return -EINVAL;
    // Levels fill `levels` in the order of the offsets given to requestInputs; errno is read
    // straight after the library call fails.
    return gpiod_line_get_value_bulk(&bulk_, levels.data()) == 0 ? 0 : -errno;
  }

 private:
  gpiod_line_bulk bulk_;
};

// One line requested for its edges. Its descriptor is made non-blocking, so
// that taking edges when none wait answers at once.
class LibgpiodEdgeLine final : public GpioEdgeLine {
 public:
  explicit LibgpiodEdgeLine(gpiod_line* line) : line_(line) {}
  ~LibgpiodEdgeLine() override { gpiod_line_release(line_); }
  LibgpiodEdgeLine(const LibgpiodEdgeLine&) = delete;
  LibgpiodEdgeLine& operator=(const LibgpiodEdgeLine&) = delete;

  int descriptor() const override { return gpiod_line_event_get_fd(line_); }

  int readLevel() override {
    const int level = gpiod_line_get_value(line_);
    return level >= 0 ? level : -errno;
  }

  int takeEdges(std::span<GpioEdge> edges) override {
    std::array<gpiod_line_event, kKernelQueue> events{};
    // The call asks for at most 16 events whatever the span's size: a span of 40 asks for 16, a
    // span of 3 for 3, so the loop below stays within `edges`.
    const auto wanted = static_cast<unsigned>(std::min(edges.size(), events.size()));
    const int count = gpiod_line_event_read_multiple(line_, events.data(), wanted);
    // The descriptor is non-blocking, so having no events reads as EAGAIN, which is reported as 0
    // taken rather than as an error.
    if (count < 0) return errno == EAGAIN ? 0 : -errno;
    for (int i = 0; i < count; ++i) {
      const gpiod_line_event& event = events[static_cast<std::size_t>(i)];
      // A rising edge gives level 1 and any other event 0; the kernel's timespec becomes
      // nanoseconds on the clock that now() reads.
      edges[static_cast<std::size_t>(i)] =
          GpioEdge{event.event_type == GPIOD_LINE_EVENT_RISING_EDGE ? 1 : 0,
                   std::chrono::seconds(event.ts.tv_sec) + std::chrono::nanoseconds(event.ts.tv_nsec)};
    }
    return count;
  }

  // The kernel stamps edges with CLOCK_MONOTONIC (since Linux 5.7).
  std::chrono::nanoseconds now() const override {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }

 private:
  static constexpr std::size_t kKernelQueue = 16;  // the most one read can give
  gpiod_line* line_;
};

class LibgpiodChip final : public GpioChip {
 public:
  explicit LibgpiodChip(gpiod_chip* chip) : chip_(chip) {}
  ~LibgpiodChip() override { gpiod_chip_close(chip_); }
  LibgpiodChip(const LibgpiodChip&) = delete;
  LibgpiodChip& operator=(const LibgpiodChip&) = delete;

  GpioChipInfo info() const override {
    return {gpiod_chip_name(chip_), gpiod_chip_label(chip_), gpiod_chip_num_lines(chip_)};
  }

  std::unique_ptr<GpioInputs> requestInputs(std::span<const unsigned> offsets, const std::string& consumer,
                                            int& error) override {
    // An empty request, or one beyond the library's bulk limit, is refused with EINVAL before any
    // line is touched.
    if (offsets.empty() || offsets.size() > GPIOD_LINE_BULK_MAX_LINES) {
      error = EINVAL;
      return nullptr;
    }
    std::vector<unsigned> wanted(offsets.begin(), offsets.end());  // the library takes them unqualified
    gpiod_line_bulk bulk;
    // Init empties the bulk; get_lines then adds each offset in the order given, which is the
    // order readLevels later reports.
    gpiod_line_bulk_init(&bulk);
    if (gpiod_chip_get_lines(chip_, wanted.data(), static_cast<unsigned>(wanted.size()), &bulk) != 0 ||
        gpiod_line_request_bulk_input(&bulk, consumer.c_str()) != 0) {
      error = errno;
      return nullptr;
    }
    // The bulk is copied into the returned object, which releases the lines when it is destroyed.
    return std::make_unique<LibgpiodInputs>(bulk);
  }

  std::unique_ptr<GpioEdgeLine> requestEdges(unsigned offset, const std::string& consumer,
                                             int& error) override {
    gpiod_line* line = gpiod_chip_get_line(chip_, offset);
    if (line == nullptr || gpiod_line_request_both_edges_events(line, consumer.c_str()) != 0) {
      error = errno;
      return nullptr;
    }
    auto edgeLine = std::make_unique<LibgpiodEdgeLine>(line);
    // The descriptor exists only once the line is requested for events, so O_NONBLOCK is added
    // here, keeping the flags F_GETFL reports.
    const int fd = edgeLine->descriptor();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      error = errno;
      return nullptr;  // the line is given back
    }
    return edgeLine;
  }

  std::optional<std::string> holderOf(unsigned offset) override {
    gpiod_line* line = gpiod_chip_get_line(chip_, offset);
    // Fresh information: what the library kept may be from before another program took the line.
    if (line == nullptr || gpiod_line_update(line) != 0 || !gpiod_line_is_used(line)) return std::nullopt;
    const char* consumer = gpiod_line_consumer(line);
    // A line in use whose holder gave no consumer name reads as an empty string, which callers
    // tell apart from a free line.
    return std::string(consumer != nullptr ? consumer : "");
  }

 private:
  gpiod_chip* chip_;
};

// The number of a chip device's name, "gpiochip12" -> 12; nothing for another name.
std::optional<unsigned long> chipNumber(const std::string& name) {
  // The name must start with the prefix and have something after it: "gpiochip" alone and
  // "mygpiochip1" give nothing.
  if (name.rfind(kChipPrefix, 0) != 0 || name.size() == kChipPrefix.size()) return std::nullopt;
  const std::string digits = name.substr(kChipPrefix.size());
  // Only digits may follow, so "gpiochip1a" gives nothing; the digits are read as decimal, so
  // "gpiochip012" gives 12.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoul(digits);
}

class LibgpiodSystem final : public GpioSystem {
 public:
  std::vector<std::string> chipPaths() override {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    // If /dev cannot be read, `error` is set and the loop runs zero times, giving an empty list
    // rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(kDevRoot, error)) {
      if (const auto number = chipNumber(entry.path().filename().string())) {
        found.emplace_back(*number, entry.path().string());
      }
    }
    // Pairs sort by number first, so gpiochip2 comes before gpiochip10, although text order would
    // put gpiochip10 first.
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
    // Without stat the owner is unknown, and an empty name tells the caller so.
    if (::stat(path.c_str(), &status) != 0) return {};
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* result = nullptr;
    // A group id with no entry in the group database, or a lookup that fails, falls back to the id
    // in decimal text.
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr) {
      return std::to_string(status.st_gid);
    }
    return result->gr_name;
  }
};

}  // namespace

// The only symbol this file exports; callers reach the library solely through the GpioSystem
// interface.
std::unique_ptr<GpioSystem> libgpiodSystem() { return std::make_unique<LibgpiodSystem>(); }

}  // namespace tonalog
