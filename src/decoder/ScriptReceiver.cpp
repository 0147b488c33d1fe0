#include "decoder/ScriptReceiver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>

#include "base/BreakRequest.h"
#include "base/MessageText.h"
#include "decoder/KeyTable.h"

namespace tonalog {

namespace {

// How often the parse of a long script looks whether a break has come.
constexpr int kLinesBetweenBreakChecks = 65536;

// A word of a script as a message quotes it: escaped, in single quotes, cut
// to 40 characters with "..." so that a huge word gives a short message.
std::string quoted(std::string_view word) {
  constexpr std::size_t kQuotedLength = 40;
  return "'" + MessageText::escaped(word.substr(0, kQuotedLength)) +
         (word.size() > kQuotedLength ? "'..." : "'");
}

// The first words of a line, split at white space: an entry never needs more
// than its value, key and count and one word to say is too many.
struct Words {
  static constexpr std::size_t kKept = 4;
  std::array<std::string_view, kKept> word{};
  std::size_t size = 0;
  std::string_view operator[](std::size_t i) const { return word[i]; }
};

Words wordsOf(std::string_view line) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  Words words;
  for (std::size_t at = line.find_first_not_of(kWhiteSpace);
       at != std::string_view::npos && words.size < Words::kKept;) {
    const std::size_t end = std::min(line.find_first_of(kWhiteSpace, at), line.size());
    words.word[words.size++] = line.substr(at, end - at);
    at = line.find_first_not_of(kWhiteSpace, end);
  }
  return words;
}

// A whole unsigned number in decimal or 0x hexadecimal, or nothing.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The status byte the receiver shows while key `name` sounds: strobe (bit 7)
// low, the key's code in bits 3-6, bits 0-2 clear.
std::optional<std::uint8_t> toneByte(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  for (const KeyRow& row : KeyTable::rows()) {
    if (row.shownChar == name[0]) return row.statusValue;
  }
  return std::nullopt;
}

// The value an entry's first word (and the key after `tone`) stands for.
std::uint8_t entryValue(const Words& words, std::size_t& next) {
  const std::string_view first = words[next++];
  if (first == "idle") return 255;
  if (first == "tone") {
    if (next >= words.size) throw std::invalid_argument("'tone' needs a key: 0-9, A-D, * or #");
    const std::string_view key = words[next++];
    if (auto byte = toneByte(key)) return *byte;
    throw std::invalid_argument(quoted(key) + " is not a key: use 0-9, A-D, * or #");
  }
  const auto value = parseUnsigned(first);
  if (!value || *value > 255) {
    throw std::invalid_argument(quoted(first) + " is not a byte (0-255 or 0x00-0xFF), 'tone K' or 'idle'");
  }
  return static_cast<std::uint8_t>(*value);
}

// The repeat count of an optional `xN` word.
std::uint64_t entryCount(const Words& words, std::size_t& next) {
  if (next >= words.size || words[next][0] == '#') return 1;
  const std::string_view word = words[next++];
  const auto count = word[0] == 'x' ? parseUnsigned(word.substr(1)) : std::nullopt;
  if (!count || *count == 0)
    throw std::invalid_argument(quoted(word) + " is not a repeat count: use xN with N >= 1");
  return *count;
}

// The lines that may hold an entry: neither blank nor a comment.
std::size_t entryLines(std::string_view text) {
  std::size_t count = 0;
  bool lineStart = true;  // no word yet on this line
  for (const char c : text) {
    if (c == '\n') {
      lineStart = true;
    } else if (lineStart && c != ' ' && c != '\t' && c != '\v' && c != '\f' && c != '\r') {
      lineStart = false;
      if (c != '#') ++count;
    }
  }
  return count;
}

// One line of a script: an entry, or nothing for a blank or comment line.
std::optional<ScriptEntry> parseLine(std::string_view line) {
  const Words words = wordsOf(line);
  if (words.size == 0 || words[0][0] == '#') return std::nullopt;
  std::size_t next = 0;
  const std::uint8_t value = entryValue(words, next);
  const std::uint64_t count = entryCount(words, next);
  if (next < words.size && words[next][0] != '#') {
    throw std::invalid_argument("unexpected " + quoted(words[next]) + " after the entry");
  }
  return ScriptEntry{value, count};
}

// The whole content of an open script file, after the checks above.
std::string readScriptFile(int fd, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw ScriptError(name + ": cannot read the script file: " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw ScriptError(name + ": a script must be a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > ScriptReceiver::kMaxScriptBytes) {
    throw ScriptError(name + ": the script is larger than 64 MB");
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    if (BreakRequest::pending()) throw ScriptError(name + ": loading stopped by a break");
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ScriptError(name + ": cannot read the script file: " + std::strerror(errno));
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > ScriptReceiver::kMaxScriptBytes)
      throw ScriptError(name + ": the script is larger than 64 MB");
  }
}

}  // namespace

ScriptReceiver::ScriptReceiver(std::vector<ScriptEntry> entries) : entries_(std::move(entries)) {
  if (entries_.empty()) throw std::invalid_argument("a script needs at least one entry");
}

// Reads the text in place, line by line, into entries counted beforehand, so
// that nothing is copied and no room is taken twice while a large script loads.
std::vector<ScriptEntry> ScriptReceiver::parse(const std::string& text, const std::string& shownName) {
  const std::string name = MessageText::escaped(shownName);
  std::vector<ScriptEntry> entries;
  const std::string_view all(text);
  entries.reserve(entryLines(all));
  int lineNumber = 0;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = std::min(all.find('\n', start), all.size());
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (lineNumber % kLinesBetweenBreakChecks == 0 && BreakRequest::pending()) {
      throw ScriptError(name + ": loading stopped by a break");  // a long script need not be read to its end
    }
    try {
      if (auto entry = parseLine(line)) entries.push_back(*entry);
    } catch (const std::invalid_argument& e) {
      throw ScriptError(name + ":" + std::to_string(lineNumber) + ": " + e.what());
    }
  }
  if (entries.empty()) throw ScriptError(name + ": the script has no entries");
  return entries;
}

// Only a regular file up to kMaxScriptBytes is read: a FIFO or a device
// (script:/dev/zero) would block or never end. Opened without blocking, then
// checked before a byte is read.
ScriptReceiver ScriptReceiver::fromFile(const std::string& path) {
  const std::string name = MessageText::escaped(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw ScriptError(name + ": cannot open the script file: " + std::strerror(errno));
  std::string text;
  try {
    text = readScriptFile(fd, name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return ScriptReceiver(parse(text, path));
}

std::uint8_t ScriptReceiver::readPortByte(std::uint16_t) {
  const ScriptEntry& entry = entries_[current_];
  if (++usedOfCurrent_ >= entry.count && current_ + 1 < entries_.size()) {
    ++current_;
    usedOfCurrent_ = 0;
  }
  return entry.value;
}

}  // namespace tonalog
