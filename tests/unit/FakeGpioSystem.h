// A GPIO system as the tests want it: chips that open or are refused, lines
// that are granted or refused, every call recorded; and lines whose levels a
// test sets on a simulated clock, the edge line queuing each change with its
// time as the kernel does (16 at most, later ones dropped), its descriptor
// readable while edges wait.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/GpioSystem.h"

namespace tonalog::testing {

// The lines of a chip over simulated time.
struct FakeLines {
  static constexpr std::size_t kKernelQueue = 16;

  std::chrono::nanoseconds now{0};
  std::map<unsigned, int> levels;                                            // 0 for a line never set
  std::multimap<std::chrono::nanoseconds, std::pair<unsigned, int>> script;  // changes to come
  std::optional<unsigned> edgeLine;  // the line whose edges are queued
  std::deque<GpioEdge> queued;
  int wake = -1;                              // the edge line's descriptor: readable while edges wait
  int readError = 0;                          // errno of every read of the lines once set
  std::chrono::nanoseconds codeReadStall{0};  // the next read of several lines first waits this long

  // Line `offset` goes to `level` at `at`.
  void schedule(std::chrono::nanoseconds at, unsigned offset, int level) {
    script.emplace(at, std::make_pair(offset, level));
  }
  std::optional<std::chrono::nanoseconds> nextChange() const {
    if (script.empty()) return std::nullopt;
    return script.begin()->first;
  }
  // Moves the clock to `t` (never back), making every change due by then.
  void advanceTo(std::chrono::nanoseconds t) {
    while (!script.empty() && script.begin()->first <= t) {
      const auto [at, change] = *script.begin();
      script.erase(script.begin());
      now = std::max(now, at);
      set(change.first, change.second, at);
    }
    now = std::max(now, t);
  }
  void set(unsigned offset, int level, std::chrono::nanoseconds at) {
    if (levels[offset] == level) return;
    levels[offset] = level;
    if (edgeLine != offset || queued.size() == kKernelQueue) return;
    queued.push_back(GpioEdge{level, at});
    const std::uint64_t one = 1;
    if (queued.size() == 1 && wake >= 0) static_cast<void>(::write(wake, &one, sizeof one));
  }
  std::size_t take(std::span<GpioEdge> edges) {
    const std::size_t n = std::min(edges.size(), queued.size());
    std::copy_n(queued.begin(), n, edges.begin());
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(n));
    std::uint64_t count = 0;
    if (queued.empty() && wake >= 0) static_cast<void>(::read(wake, &count, sizeof count));
    return n;
  }
};

// A chip as the fake system holds it.
struct FakeChipState {
  std::string path;
  GpioChipInfo info;
  int openError = 0;                        // errno of opening it; 0 opens
  std::map<unsigned, int> requestErrors;    // errno of a request that holds the line; none grants it
  int edgesError = 0;                       // errno of every edge request; ENODEV for a chip without them
  std::map<unsigned, std::string> holders;  // lines other consumers hold
  FakeLines lines;
};

inline FakeChipState chipAt(std::string path, GpioChipInfo info, int openError = 0) {
  FakeChipState chip;
  chip.path = std::move(path);
  chip.info = std::move(info);
  chip.openError = openError;
  return chip;
}

class FakeGpioSystem final : public GpioSystem {
 public:
  std::vector<FakeChipState> chips;  // in the order of their numbers; not resized once a chip is open
  std::map<std::string, std::string> groups;  // owner group of a path
  std::vector<std::string> calls;
  int openChips = 0;
  int openRequests = 0;

  FakeChipState& chip(const std::string& name) {
    for (FakeChipState& c : chips) {
      if (c.info.name == name) return c;
    }
    throw std::logic_error("no fake chip " + name);
  }

  std::vector<std::string> chipPaths() override {
    std::vector<std::string> paths;
    for (const FakeChipState& c : chips) paths.push_back(c.path);
    return paths;
  }
  std::unique_ptr<GpioChip> openChip(const std::string& path, int& error) override {
    calls.push_back("open " + path);
    for (FakeChipState& c : chips) {
      if (c.path != path) continue;
      error = c.openError;
      return c.openError != 0 ? nullptr : std::make_unique<Chip>(c, *this);
    }
    error = ENOENT;
    return nullptr;
  }
  std::string groupOf(const std::string& path) override {
    const auto group = groups.find(path);
    return group == groups.end() ? "" : group->second;
  }

 private:
  // Counts itself among the system's open requests while it lives.
  class Request {
   public:
    explicit Request(FakeGpioSystem& system) : open_(system.openRequests) { ++open_; }
    ~Request() { --open_; }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

   private:
    int& open_;
  };

  class Inputs final : public GpioInputs {
   public:
    Inputs(FakeChipState& state, FakeGpioSystem& system, std::vector<unsigned> offsets)
        : state_(state), calls_(system.calls), request_(system), offsets_(std::move(offsets)) {}
    int readLevels(std::span<int> levels) override {
      std::string call = "read";
      for (const unsigned offset : offsets_) call += " " + std::to_string(offset);
      calls_.push_back(call);
      FakeLines& lines = state_.lines;
      if (offsets_.size() > 1 && lines.codeReadStall.count() > 0) {
        lines.advanceTo(lines.now + lines.codeReadStall);
        lines.codeReadStall = {};
      }
      if (lines.readError != 0) return -lines.readError;
      if (levels.size() != offsets_.size()) return -EINVAL;
      for (std::size_t i = 0; i < offsets_.size(); ++i) levels[i] = lines.levels[offsets_[i]];
      return 0;
    }

   private:
    FakeChipState& state_;
    std::vector<std::string>& calls_;
    Request request_;
    std::vector<unsigned> offsets_;
  };

  class EdgeLine final : public GpioEdgeLine {
   public:
    EdgeLine(FakeChipState& state, FakeGpioSystem& system, unsigned offset)
        : state_(state), calls_(system.calls), request_(system), offset_(offset) {
      state_.lines.edgeLine = offset;
      state_.lines.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~EdgeLine() override {
      ::close(state_.lines.wake);
      state_.lines.wake = -1;
      state_.lines.edgeLine.reset();
      state_.lines.queued.clear();
    }
    EdgeLine(const EdgeLine&) = delete;
    EdgeLine& operator=(const EdgeLine&) = delete;

    int descriptor() const override { return state_.lines.wake; }
    int readLevel() override {
      calls_.push_back("level " + std::to_string(offset_));
      if (state_.lines.readError != 0) return -state_.lines.readError;
      return state_.lines.levels[offset_];
    }
    int takeEdges(std::span<GpioEdge> edges) override {
      calls_.push_back("take");
      if (state_.lines.readError != 0) return -state_.lines.readError;
      return static_cast<int>(state_.lines.take(edges));
    }
    std::chrono::nanoseconds now() const override { return state_.lines.now; }

   private:
    FakeChipState& state_;
    std::vector<std::string>& calls_;
    Request request_;
    unsigned offset_;
  };

  class Chip final : public GpioChip {
   public:
    Chip(FakeChipState& state, FakeGpioSystem& system) : state_(state), system_(system) {
      ++system_.openChips;
    }
    ~Chip() override {
      system_.calls.push_back("close " + state_.info.name);
      --system_.openChips;
    }
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    GpioChipInfo info() const override { return state_.info; }
    std::unique_ptr<GpioInputs> requestInputs(std::span<const unsigned> offsets, const std::string& consumer,
                                              int& error) override {
      std::string call = "request";
      for (const unsigned offset : offsets) call += " " + std::to_string(offset);
      system_.calls.push_back(call + " as " + consumer);
      for (const unsigned offset : offsets) {
        if ((error = refusal(offset)) != 0) return nullptr;
      }
      return std::make_unique<Inputs>(state_, system_, std::vector<unsigned>(offsets.begin(), offsets.end()));
    }
    std::unique_ptr<GpioEdgeLine> requestEdges(unsigned offset, const std::string& consumer,
                                               int& error) override {
      system_.calls.push_back("edges " + std::to_string(offset) + " as " + consumer);
      if ((error = refusal(offset)) != 0 || (error = state_.edgesError) != 0) return nullptr;
      return std::make_unique<EdgeLine>(state_, system_, offset);
    }
    std::optional<std::string> holderOf(unsigned offset) override {
      system_.calls.push_back("holder " + std::to_string(offset));
      const auto holder = state_.holders.find(offset);
      if (holder == state_.holders.end()) return std::nullopt;
      return holder->second;
    }

   private:
    int refusal(unsigned offset) const {
      const auto error = state_.requestErrors.find(offset);
      return error == state_.requestErrors.end() ? 0 : error->second;
    }

    FakeChipState& state_;
    FakeGpioSystem& system_;
  };
};

// A single-board computer's chips: the header's, an expander's, and chip 10.
inline FakeGpioSystem boardSystem() {
  FakeGpioSystem system;
  system.chips = {
      chipAt("/dev/gpiochip0", {"gpiochip0", "pinctrl-bcm2711", 58}),
      chipAt("/dev/gpiochip1", {"gpiochip1", "raspberrypi-exp-gpio", 8}),
      chipAt("/dev/gpiochip10", {"gpiochip10", "gpio-sim.0-node0", 16}),
  };
  system.groups = {{"/dev/gpiochip0", "gpio"}, {"/dev/gpiochip1", "gpio"}, {"/dev/gpiochip10", "root"}};
  return system;
}

// The README's wiring on a Raspberry Pi's header chip.
inline constexpr const char* kHeaderLines = ",q1=17,q2=18,q3=27,q4=22,std=23";
inline constexpr unsigned kHeaderQ[4] = {17, 18, 27, 22};
inline constexpr unsigned kHeaderStD = 23;

}  // namespace tonalog::testing
