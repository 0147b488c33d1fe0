// A GPIO chip with a receiver module that never sounds, for measuring what
// an idle decoder loop costs with the GPIO receiver. Every read of lines and
// every take of edges makes one real system call (a read of an empty
// eventfd), as the kernel's ioctl or read would, and is counted. The chip
// tells StD's edges, or refuses them as a chip without edges does.
#pragma once

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "decoder/GpioSystem.h"

class IdleGpioSystem final : public tonalog::GpioSystem {
 public:
  explicit IdleGpioSystem(bool edges) : edges_(edges) {}

  std::vector<std::string> chipPaths() override { return {"/dev/gpiochip0"}; }
  std::unique_ptr<tonalog::GpioChip> openChip(const std::string&, int&) override {
    return std::make_unique<Chip>(*this);
  }
  std::string groupOf(const std::string&) override { return "gpio"; }

  std::atomic<std::uint64_t> calls{0};  // reads of lines and takes of edges

 private:
  // Stands for one system call of the kernel's GPIO interface.
  class Quiet {
   public:
    explicit Quiet(std::atomic<std::uint64_t>& calls) : calls_(calls), fd_(eventfd(0, EFD_NONBLOCK)) {}
    ~Quiet() { close(fd_); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    void call() const {
      calls_.fetch_add(1, std::memory_order_relaxed);
      std::uint64_t count = 0;
      static_cast<void>(read(fd_, &count, sizeof count));
    }
    int fd() const { return fd_; }

   private:
    std::atomic<std::uint64_t>& calls_;
    int fd_;
  };

  class Inputs final : public tonalog::GpioInputs {
   public:
    explicit Inputs(std::atomic<std::uint64_t>& calls) : quiet_(calls) {}
    int readLevels(std::span<int> levels) override {
      quiet_.call();
      for (int& level : levels) level = 0;
      return 0;
    }

   private:
    Quiet quiet_;
  };

  class EdgeLine final : public tonalog::GpioEdgeLine {
   public:
    explicit EdgeLine(std::atomic<std::uint64_t>& calls) : quiet_(calls) {}
    int descriptor() const override { return quiet_.fd(); }
    int readLevel() override {
      quiet_.call();
      return 0;
    }
    int takeEdges(std::span<tonalog::GpioEdge>) override {
      quiet_.call();
      return 0;
    }
    std::chrono::nanoseconds now() const override {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

   private:
    Quiet quiet_;
  };

  class Chip final : public tonalog::GpioChip {
   public:
    explicit Chip(IdleGpioSystem& system) : system_(system) {}
    tonalog::GpioChipInfo info() const override { return {"gpiochip0", "idle-module", 32}; }
    std::unique_ptr<tonalog::GpioInputs> requestInputs(std::span<const unsigned>, const std::string&,
                                                       int&) override {
      return std::make_unique<Inputs>(system_.calls);
    }
    std::unique_ptr<tonalog::GpioEdgeLine> requestEdges(unsigned, const std::string&, int& error) override {
      if (!system_.edges_) {
        error = ENODEV;
        return nullptr;
      }
      return std::make_unique<EdgeLine>(system_.calls);
    }
    std::optional<std::string> holderOf(unsigned) override { return std::nullopt; }

   private:
    IdleGpioSystem& system_;
  };

  bool edges_;
};
