// A receiver that plays a script of status bytes, for tests and demos.
//
// Each read of the register takes the next value, whatever the port number.
// A script has one entry a line: a byte (0-255, decimal or 0x hex), `tone K`
// with K one of 0-9 A-D * # (bit 7 clear, the key's code in bits 3-6), or
// `idle` (255), each optionally followed by `xN` to repeat it for N reads.
// `#` at the start of a word begins a comment; blank lines count for nothing.
// After the last entry the last value repeats for ever.
//
// A script file must be a regular file of at most 64 MB (a FIFO or a device
// would block or never end). Messages quote the file's name and words with
// control bytes escaped (\xNN), and cut a long word short.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/PortReader.h"

namespace tonalog {

// A script that cannot be used: the message names the file and the line.
class ScriptError : public ReceiverOpenError {
 public:
  using ReceiverOpenError::ReceiverOpenError;
};

struct ScriptEntry {
  std::uint8_t value;
  std::uint64_t count;  // successive reads that return `value`, at least 1
};

class ScriptReceiver final : public PortReader {
 public:
  static constexpr std::uint64_t kMaxScriptBytes = 64ull * 1024 * 1024;

  explicit ScriptReceiver(std::vector<ScriptEntry> entries);

  // Reads and parses a script file; throws ScriptError naming file and line.
  // A break that comes meanwhile stops the loading of a long script
  // (ScriptError too), so a signal never waits for the end of 64 MB.
  static ScriptReceiver fromFile(const std::string& path);
  // Parses script text; `name` stands for the file in error messages.
  static std::vector<ScriptEntry> parse(const std::string& text, const std::string& name);

  std::uint8_t readPortByte(std::uint16_t port) override;

 private:
  std::vector<ScriptEntry> entries_;
  std::size_t current_ = 0;
  std::uint64_t usedOfCurrent_ = 0;
};

}  // namespace tonalog
