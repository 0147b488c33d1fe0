#include "decoder/GpioEdgeLatch.h"

#include <algorithm>

namespace tonalog {

namespace {

constexpr std::size_t kEdgesPerTake = 16;  // the kernel's queue for one line
// Reads of Q in one look at most: a StD that chatters faster than a read
// (a floating line) cannot hold the loop; its tones give no key.
constexpr int kCodeReadsPerLook = 16;

}  // namespace

int GpioEdgeLatch::restart() {
  pending_.clear();
  error_ = 0;
  skipping_ = false;
  readsSinceLook_ = 0;
  // Room in the kernel's queue first, so that no edge from now on is dropped.
  std::array<GpioEdge, kEdgesPerTake> old{};
  for (int taken = 0; (taken = strobe_.takeEdges(old)) != 0;) {
    if (taken < 0) return taken;
  }
  since_ = strobe_.now();
  const int level = strobe_.readLevel();
  if (level < 0) return level;
  levels_[kStD] = level;
  toneTaken_ = asserted(level);
  if (toneTaken_) {
    const std::optional<CodeRead> code = readCode();  // a tone sounding: Q is latched for it
    if (!code) return -error_;
    std::copy(code->levels.begin(), code->levels.end(), levels_.begin());
  }
  shown_ = gpioStatusByte(levels_, activeLow_);
  return 0;
}

int GpioEdgeLatch::read(std::uint8_t& byte) {
  if (pending_.empty() && ++readsSinceLook_ >= kReadsBetweenLooks) takeEdges();
  if (!pending_.empty()) {
    shown_ = pending_.front();
    pending_.pop_front();
  } else if (error_ != 0) {
    return -error_;
  }
  byte = shown_;
  return 0;
}

void GpioEdgeLatch::takeEdges() {
  readsSinceLook_ = 0;
  std::vector<Change> batch = take();
  for (int round = 0; round < kCodeReadsPerLook && hasStart(batch); ++round) {
    const std::optional<CodeRead> code = readCode();
    std::vector<Change> later = take();
    // A start in `later` that came before the read ended may have put its own code in the module.
    const bool replaced = code && std::any_of(later.begin(), later.end(), [&](const Change& c) {
                            return c.tone && c.time <= code->after;
                          });
    apply(batch, replaced ? std::nullopt : code);
    batch = std::move(later);
  }
  apply(batch, std::nullopt);
}

// An edge that shows the level StD already has changes nothing: it is from
// before the restart, or from a pulse shorter than the kernel's handling of
// its interrupt, far shorter than any tone. A full queue may have dropped
// edges, so StD is then read to start again from what it is.
std::vector<GpioEdgeLatch::Change> GpioEdgeLatch::take() {
  std::vector<Change> changes;
  std::array<GpioEdge, kEdgesPerTake> edges{};
  bool full = false;
  for (int taken = kEdgesPerTake; error_ == 0 && taken == static_cast<int>(kEdgesPerTake);) {
    taken = strobe_.takeEdges(edges);
    if (taken < 0) error_ = -taken;
    full = full || taken == static_cast<int>(kEdgesPerTake);
    for (int i = 0; i < taken; ++i) follow(edges[static_cast<std::size_t>(i)], changes);
  }
  if (full && error_ == 0) {
    const int level = strobe_.readLevel();
    if (level < 0) error_ = -level;
    if (level >= 0) follow(GpioEdge{level, strobe_.now()}, changes);
  }
  return changes;
}

void GpioEdgeLatch::follow(const GpioEdge& edge, std::vector<Change>& changes) {
  const bool tone = asserted(edge.level);
  if (edge.time < since_ || tone == toneTaken_) return;
  changes.push_back(Change{tone, edge.time});
  toneTaken_ = tone;
}

bool GpioEdgeLatch::hasStart(const std::vector<Change>& changes) {
  return std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.tone; });
}

std::optional<GpioEdgeLatch::CodeRead> GpioEdgeLatch::readCode() {
  if (error_ != 0) return std::nullopt;
  CodeRead code{};
  const int result = code_.readLevels(code.levels);
  if (result != 0) {
    error_ = -result;
    return std::nullopt;
  }
  code.after = strobe_.now();
  return code;
}

void GpioEdgeLatch::apply(const std::vector<Change>& changes, const std::optional<CodeRead>& code) {
  const auto last = std::find_if(changes.rbegin(), changes.rend(), [](const Change& c) { return c.tone; });
  const Change* lastStart = last == changes.rend() ? nullptr : &*last;
  for (const Change& change : changes) {
    levels_[kStD] = change.tone != activeLow_[kStD] ? 1 : 0;
    if (!change.tone) {
      if (!skipping_) pending_.push_back(gpioStatusByte(levels_, activeLow_));
      skipping_ = false;
      continue;
    }
    skipping_ = !code || &change != lastStart;
    if (skipping_) {
      ++unreadTones_;
      continue;
    }
    std::copy(code->levels.begin(), code->levels.end(), levels_.begin());
    pending_.push_back(gpioStatusByte(levels_, activeLow_));
  }
}

}  // namespace tonalog
