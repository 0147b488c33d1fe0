// The GPIO receiver's status byte where the chip tells StD's edges: the
// kernel queues each edge with its time, and Q1-Q4 are read once after each
// tone's start, so a read of the register costs no system call.
//
// The module latches Q1-Q4 when StD rises and holds them until the next
// tone, so one read of Q after a tone's start gives that tone's code, however
// late it comes, as long as no later tone has started before it: the edges'
// times tell. Q is read, the clock noted, and the edges taken again; a tone
// start that came before that moment may have replaced the code, and the
// earlier tone then gives no key rather than another tone's. Only a stall
// that spans two tone starts (about 90 ms of tone and pause at the least)
// does that; a stall within one tone loses nothing, since its edges wait in
// the kernel.
//
// Changes are applied at most one per read, as the software receiver does:
// a tone that starts and ends between two reads is seen by one read and its
// end by the next.
//
// The edges are taken when the loop's wait is cut short by the descriptor
// (takeEdges), and by a read itself every kReadsBetweenLooks reads that had
// nothing to show: a loop that does not wait (no pace, or a machine behind
// its pace) has no wait to cut short, and a chip that has gone signals an
// error rather than edges. At the default pace that is ten looks a second.
// A failure is kept until the changes before it have been read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "decoder/GpioSystem.h"
#include "decoder/GpioWiring.h"

namespace tonalog {

class GpioEdgeLatch {
 public:
  static constexpr unsigned kReadsBetweenLooks = 1000;

  // Follows `strobe` (StD) and reads `code` (Q1-Q4, in that order), inverted where `activeLow` says.
  GpioEdgeLatch(GpioEdgeLine& strobe, GpioInputs& code, const std::array<bool, kGpioSignals>& activeLow)
      : strobe_(strobe), code_(code), activeLow_(activeLow) {}

  // Starts from the lines as they are now, dropping what came before: 0 or the negated errno.
  int restart();
  // The byte for one read of the register, after applying at most one change:
  // 0, or the negated errno of a failure once every change before it has been read.
  int read(std::uint8_t& byte);
  // Takes the edges the kernel holds, reading Q after each tone's start.
  void takeEdges();
  int descriptor() const { return strobe_.descriptor(); }
  // Whether every change taken has been read and no failure waits: the next
  // change comes as an edge, which makes the descriptor readable.
  bool settled() const { return pending_.empty() && error_ == 0; }
  // Tones whose code was replaced in the module before it could be read, and so gave no key.
  std::uint64_t unreadTones() const { return unreadTones_; }

 private:
  // StD going on (a tone starts) or off, at the time of its edge.
  struct Change {
    bool tone;
    std::chrono::nanoseconds time;
  };
  // Q1-Q4 as read, and the clock just after the read.
  struct CodeRead {
    std::array<int, 4> levels;
    std::chrono::nanoseconds after;
  };

  // Every edge the kernel holds, as changes of StD; empty after a failure.
  std::vector<Change> take();
  // Adds the change `edge` makes, if any, to `changes`.
  void follow(const GpioEdge& edge, std::vector<Change>& changes);
  static bool hasStart(const std::vector<Change>& changes);
  std::optional<CodeRead> readCode();
  // Queues the bytes of `changes`; the last tone start gets `code`, and a start without it no key.
  void apply(const std::vector<Change>& changes, const std::optional<CodeRead>& code);
  bool asserted(int level) const { return (level != 0) != activeLow_[kStD]; }

  GpioEdgeLine& strobe_;
  GpioInputs& code_;
  std::array<bool, kGpioSignals> activeLow_;
  std::array<int, kGpioSignals> levels_{};  // raw: Q1-Q4 as last read, StD as the applied changes left it
  std::deque<std::uint8_t> pending_;        // bytes not yet read, oldest first
  std::uint8_t shown_ = 0x87;               // the byte the last read gave
  bool toneTaken_ = false;                  // StD as the edges taken so far leave it
  bool skipping_ = false;                   // the tone sounding gave no key, so its end gives none
  std::chrono::nanoseconds since_{0};       // edges before this are in the level read at the restart
  unsigned readsSinceLook_ = 0;
  int error_ = 0;
  std::uint64_t unreadTones_ = 0;
};

}  // namespace tonalog
