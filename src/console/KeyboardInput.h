// The keyboard: a queue of keys in the order typed, read without waiting.
//
// Every look at the keyboard first brings the display up to date with the
// screen model, then makes one non-blocking read, decodes what arrived into
// keys and queues them. Nothing ever empties the queue when a wait begins, so
// keys typed ahead answer the next wait. An incomplete escape sequence is
// settled from a timestamp: once it has waited 25 ms it counts as Esc.
// Every poll is a check point for the break request.
//
// While the display cannot show the screen (a terminal smaller than 80x25
// shows the size message instead), no key answers a screen nobody can see:
// Ctrl+C, Esc and q (or Q) end the run at once, as a break from the console
// does, and other keys typed meanwhile are dropped. Keys queued before stay
// for when the screen shows again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "console/Key.h"
#include "console/KeySource.h"
#include "console/ScreenWriter.h"

namespace tonalog {

// How input bytes are meant: keys of a terminal, or lines of a redirected file
// in which a line feed (or CR LF) is the Enter key.
enum class InputMode : std::uint8_t { Terminal, RedirectedLines };

class KeyboardInput {
 public:
  using MonotonicNow = std::function<std::chrono::nanoseconds()>;

  KeyboardInput(KeySource& source, ScreenWriter& screen, InputMode mode, MonotonicNow now = steadyNow);

  // The oldest waiting key's text, or the empty text at once when none waits.
  std::string pollKey();
  // Polls until a key comes, and returns its text.
  std::string waitAnyKey();
  // The oldest waiting key, if any: the form the line editor reads.
  std::optional<Key> pollKeyEvent();
  // Polls until a key comes, and returns it.
  Key waitForKey();

  // Whether `key`, typed at the size message, ends the run: Ctrl+C, Esc, q or Q.
  static bool endsRunAtSizeMessage(Key key);

  // Drops every waiting key and byte (acting on a break).
  void emptyQueue();
  // Whether nothing waits: no key queued and no byte undecoded (an Esc
  // still settling is such a byte), so only new input can make a key.
  bool settled() const { return queue_.empty() && pendingSize() == 0; }
  // Whether the input has ended and no key waits: no key can come any more.
  bool exhausted() const;
  // The descriptor a wait can poll for the next key; -1 once the input has
  // ended, as an ended input polls ready for ever.
  int pollDescriptor() const { return ended_ ? -1 : source_.pollDescriptor(); }
  // For a wait that polls by itself: when no key can come any more, ends the
  // run as a terminal that hung up would, instead of waiting for ever.
  void requireMoreKeys();

  static std::chrono::nanoseconds steadyNow();

  static constexpr std::chrono::milliseconds kLoneEscDelay{25};
  static constexpr std::size_t kQueueCapacity = 1024;
  // Bytes taken by one read; a read is made only when fewer than this many
  // wait undecoded, so what the program cannot take yet stays in the
  // terminal's (or the pipe's) own buffer.
  static constexpr std::size_t kReadSize = 256;
  // Emptying the queue drops at most this many bytes that had not been read
  // yet: what is already there, never waiting for an input that does not run
  // dry (a break must end the run with /dev/zero on standard input too).
  static constexpr std::size_t kDrainLimit = 64 * 1024;

 private:
  void readAndDecode();
  void decodePending();
  void enqueue(Key key);
  std::size_t pendingSize() const { return pendingEnd_ - pendingBegin_; }

  KeySource& source_;
  ScreenWriter& screen_;
  InputMode mode_;
  MonotonicNow now_;
  std::deque<Key> queue_;
  // Bytes read but not decoded yet, from pendingBegin_ to pendingEnd_: a
  // sequence not yet complete, or keys that did not fit in the queue.
  std::array<std::uint8_t, 2 * kReadSize> pending_{};
  std::size_t pendingBegin_ = 0;
  std::size_t pendingEnd_ = 0;
  std::optional<std::chrono::nanoseconds> pendingSince_;
  bool ended_ = false;
  bool lastWasCarriageReturn_ = false;
};

}  // namespace tonalog
