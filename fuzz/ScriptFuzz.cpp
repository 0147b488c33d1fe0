// Fuzz target for the script parser: arbitrary bytes as a script's text. It
// must parse or throw ScriptError, never crash; a message must hold no
// control byte (a file's bytes never reach the terminal raw) and stay short
// however long the words are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "decoder/ScriptReceiver.h"

namespace {

using tonalog::fuzz::check;

constexpr std::size_t kLongestMessage = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<tonalog::ScriptEntry> entries = tonalog::ScriptReceiver::parse(text, "fuzz.script");
    check(!entries.empty(), "a parsed script has an entry");
    for (const tonalog::ScriptEntry& entry : entries)
      check(entry.count >= 1, "every entry counts at least 1");
    tonalog::ScriptReceiver receiver(entries);
    for (int i = 0; i < 64; ++i) receiver.readPortByte(0x379);
  } catch (const tonalog::ScriptError& error) {
    const std::string message = error.what();
    check(message.rfind("fuzz.script", 0) == 0, "a message names the file first");
    check(message.size() <= kLongestMessage, "a message stays short");
    for (const char c : message) {
      const auto byte = static_cast<unsigned char>(c);
      check(byte >= 32 && byte < 127, "a message holds printable ASCII only");
    }
  }
  return 0;
}
