// Stand-ins for the platform seams, so the logic runs without a terminal,
// a clock or a receiver card.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/Clock.h"
#include "console/KeySource.h"
#include "decoder/PortReader.h"

namespace tonalog::testing {

// Key bytes that become available after a given number of reads.
class FakeKeySource final : public KeySource {
 public:
  // `bytes` arrive at the read numbered `atRead` (counting from 1) or later.
  void typeAt(std::uint64_t atRead, std::string bytes) { arrivals_.push_back({atRead, std::move(bytes)}); }
  void type(std::string bytes) { typeAt(0, std::move(bytes)); }
  void endInput() { ended_ = true; }

  KeyRead readAvailable(std::span<std::uint8_t> buffer) override {
    ++reads;
    std::size_t n = 0;
    while (!arrivals_.empty() && arrivals_.front().atRead <= reads && n < buffer.size()) {
      std::string& bytes = arrivals_.front().bytes;
      const std::size_t take = std::min(bytes.size(), buffer.size() - n);
      std::copy_n(bytes.begin(), take, buffer.begin() + static_cast<std::ptrdiff_t>(n));
      n += take;
      bytes.erase(0, take);
      if (bytes.empty()) arrivals_.pop_front();
    }
    return KeyRead{n, ended_ && arrivals_.empty() && n == 0};
  }

  std::uint64_t reads = 0;

 private:
  struct Arrival {
    std::uint64_t atRead;
    std::string bytes;
  };
  std::deque<Arrival> arrivals_;
  bool ended_ = false;
};

// A monotonic clock the test moves by hand.
struct ManualTime {
  std::chrono::nanoseconds now{0};
  auto source() {
    return [this] { return now; };
  }
};

// A receiver that records the ports it was asked for and plays fixed bytes.
class RecordingReceiver final : public PortReader {
 public:
  explicit RecordingReceiver(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint8_t readPortByte(std::uint16_t port) override {
    ports.push_back(port);
    const std::uint8_t value = bytes_[next_];
    if (next_ + 1 < bytes_.size()) ++next_;
    return value;
  }
  std::vector<std::uint16_t> ports;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace tonalog::testing
