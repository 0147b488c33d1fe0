#include "console/KeyDecoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "console/CodePage437.h"

namespace tonalog {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
constexpr Key kEscKey = Key::ordinary(kEsc);

// A CSI sequence longer than this without a final byte is noise; giving up
// keeps a garbled stream from holding the keyboard forever.
constexpr std::size_t kMaxCsiLength = 16;
// ESC O, at most two modifier digits, the final byte.
constexpr std::size_t kMaxSs3Length = 5;
// An old-style mouse report: ESC [ M followed by three raw bytes.
constexpr std::size_t kX10MouseLength = 6;

// A key's scan codes plain and with each single modifier; 0 where the PC has none.
struct ModifiedScans {
  std::uint8_t plain, shift, ctrl, alt;
};

// Shift gives the cursor and editing keys no code of their own on the PC, so
// Shift with one of them is the key itself.
constexpr ModifiedScans kModifiedScans[] = {
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
    {ScanCode::Home, ScanCode::Home, ScanCode::CtrlHome, 151},
    {ScanCode::Up, ScanCode::Up, ScanCode::CtrlUp, 152},
    {ScanCode::PgUp, ScanCode::PgUp, ScanCode::CtrlPgUp, 153},
    {ScanCode::Left, ScanCode::Left, ScanCode::CtrlLeft, 155},
    {ScanCode::Right, ScanCode::Right, ScanCode::CtrlRight, 157},
    {ScanCode::End, ScanCode::End, ScanCode::CtrlEnd, 159},
    {ScanCode::Down, ScanCode::Down, ScanCode::CtrlDown, 160},
    {ScanCode::PgDn, ScanCode::PgDn, ScanCode::CtrlPgDn, 161},
    {ScanCode::Ins, ScanCode::Ins, ScanCode::CtrlIns, 162},
    {ScanCode::Del, ScanCode::Del, ScanCode::CtrlDel, 163},
};

// A final byte and the plain scan code of the key it names.
struct FinalScan {
  std::uint8_t finalByte;
  std::uint8_t scan;
};

// ESC [ x and ESC O x: cursor keys in normal and application mode, Home,
// End and F1-F4.
constexpr FinalScan kLetterFinals[] = {
    {'A', ScanCode::Up},
    {'B', ScanCode::Down},
    {'C', ScanCode::Right},
    {'D', ScanCode::Left},
    {'H', ScanCode::Home},
    {'F', ScanCode::End},
    {'P', 59},
    {'Q', 60},
    {'R', 61},
    {'S', 62},
};

// ESC [ [ x: the Linux console's F1-F5.
constexpr FinalScan kConsoleFinals[] = {
    {'A', 59}, {'B', 60}, {'C', 61}, {'D', 62}, {'E', 63},
};

// ESC [ n ~: the editing keys and the VT220 function keys.
struct NumberScan {
  unsigned number;
  std::uint8_t scan;
};
constexpr NumberScan kTildeNumbers[] = {
    {1, ScanCode::Home},
    {2, ScanCode::Ins},
    {3, ScanCode::Del},
    {4, ScanCode::End},
    {5, ScanCode::PgUp},
    {6, ScanCode::PgDn},
    {7, ScanCode::Home},
    {8, ScanCode::End},
    {11, 59},
    {12, 60},
    {13, 61},
    {14, 62},
    {15, 63},
    {17, 64},
    {18, 65},
    {19, 66},
    {20, 67},
    {21, 68},
    {23, ScanCode::F11},
    {24, ScanCode::F12},
};

// Alt with a letter or digit: the PC numbers the keys along each keyboard row.
struct KeyRow {
  std::string_view keys;
  std::uint8_t firstScan;
};
constexpr KeyRow kAltRows[] = {
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
    {"1234567890-=", 120},
};

// The well-formed UTF-8 lead bytes, their character length, and the range the
// second byte must fall in (narrower where it rules out overlong forms,
// surrogates and code points past U+10FFFF).
struct Utf8Lead {
  std::uint8_t first, last, length, secondMin, secondMax;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Builds the answer for a whole key.
constexpr DecodedKey wholeKey(Key key, std::size_t consumed) {
  return {DecodeStatus::WholeKey, key, consumed};
}

// Builds the answer for bytes that are dropped without a key.
constexpr DecodedKey notAKey(std::size_t consumed) { return {DecodeStatus::NotAKey, Key{}, consumed}; }

// Builds the answer for a character the PC cannot show.
constexpr DecodedKey unmappable(std::size_t consumed) { return {DecodeStatus::Unmappable, Key{}, consumed}; }

// Builds the answer for an unfinished sequence.
constexpr DecodedKey needMoreBytes() { return {DecodeStatus::NeedMoreBytes, Key{}, 0}; }

// Looks up the plain scan code a table gives for `wanted`.
template <typename Entry, std::size_t N, typename Wanted>
std::optional<std::uint8_t> lookUp(const Entry (&table)[N], Wanted Entry::*field, unsigned wanted) {
  const auto* found = std::find_if(std::begin(table), std::end(table),
                                   [&](const Entry& entry) { return entry.*field == wanted; });
  if (found == std::end(table)) return std::nullopt;
  return found->scan;
}

// Applies an xterm modifier parameter (1 plus Shift 1, Alt 2, Ctrl 4) to a plain key.
std::optional<Key> withModifier(std::uint8_t plain, unsigned modifier) {
  const auto* row = std::find_if(std::begin(kModifiedScans), std::end(kModifiedScans),
                                 [&](const ModifiedScans& r) { return r.plain == plain; });
  if (row == std::end(kModifiedScans)) return std::nullopt;
  std::uint8_t scan = 0;
  switch (modifier > 0 ? modifier - 1 : 0) {  // 0 is the parameter left out
    case 0: scan = row->plain; break;
    case 1: scan = row->shift; break;
    case 2: scan = row->alt; break;
    case 4: scan = row->ctrl; break;
    default: break;  // several modifiers at once, or Meta: the PC has no code for those
  }
  if (scan == 0) return std::nullopt;
  return Key::extended(scan);
}

// Tells whether a byte ends a CSI or SS3 sequence.
constexpr bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Tells whether a byte may sit between ESC [ and the final byte.
constexpr bool isCsiBody(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// Tells whether a byte may sit between ESC O and the final byte.
constexpr bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// Where a sequence's final byte is, or the answer to give when there is none yet.
struct FinalByte {
  std::size_t at = 0;
  std::optional<DecodedKey> early;
};

// Scans from `from` for the final byte, giving up at a stray byte or after `maxLength` bytes.
FinalByte findFinalByte(Bytes bytes, std::size_t from, std::size_t maxLength, bool (*isBody)(std::uint8_t)) {
  const std::size_t end = std::min(bytes.size(), maxLength);
  for (std::size_t i = from; i < end; ++i) {
    if (isFinalByte(bytes[i])) return {i, std::nullopt};
    // A stray byte (often the Esc of the next key) ends the broken sequence and decodes on its own.
    if (!isBody(bytes[i])) return {i, notAKey(i)};
  }
  return {end, bytes.size() >= maxLength ? notAKey(maxLength) : needMoreBytes()};
}

// The numeric parameters of a sequence; only plain digits and ';' name keys.
struct Params {
  std::array<unsigned, 2> values{};  // 0 where a parameter is left out
  std::size_t count = 0;
  bool valid = true;
};

// Reads up to two ';'-separated numbers; private markers, sub-parameters or more numbers make it invalid.
Params parseParams(Bytes text) {
  Params params;
  if (text.empty()) return params;
  params.count = 1;
  for (const std::uint8_t b : text) {
    if (b == ';' && params.count < params.values.size()) {
      ++params.count;
    } else if (isDigit(b)) {
      unsigned& value = params.values[params.count - 1];
      value = std::min(value * 10 + static_cast<unsigned>(b - '0'), 10000u);
    } else {
      params.valid = false;
      break;
    }
  }
  return params;
}

// Names the key a complete CSI sequence stands for, if it is one.
std::optional<Key> csiKey(const Params& params, std::uint8_t finalByte) {
  if (!params.valid) return std::nullopt;
  if (finalByte == '~') {
    const auto scan = lookUp(kTildeNumbers, &NumberScan::number, params.values[0]);
    return scan ? withModifier(*scan, params.values[1]) : std::nullopt;
  }
  if (finalByte == 'Z')
    return params.count == 0 ? std::optional(Key::extended(ScanCode::ShiftTab)) : std::nullopt;
  // ESC [ row ; column R is the terminal reporting where its cursor is, not a key.
  if (finalByte == 'R' && params.count == 2) return std::nullopt;
  if (params.values[0] > 1) return std::nullopt;
  const auto scan = lookUp(kLetterFinals, &FinalScan::finalByte, finalByte);
  return scan ? withModifier(*scan, params.values[1]) : std::nullopt;
}

// Names the key an SS3 sequence stands for, if it is one.
std::optional<Key> ss3Key(const Params& params, std::uint8_t finalByte) {
  // The keypad's application codes are its characters moved up by 0x40; ESC O M is its Enter.
  if (params.count == 0 && (finalByte == 'M' || (finalByte >= 'j' && finalByte <= 'y')))
    return Key::ordinary(static_cast<std::uint8_t>(finalByte - 0x40));
  const auto scan = lookUp(kLetterFinals, &FinalScan::finalByte, finalByte);
  return scan ? withModifier(*scan, params.values[0]) : std::nullopt;
}

// Decodes ESC [ [ x, the Linux console's function keys.
DecodedKey decodeConsoleFunctionKey(Bytes bytes) {
  if (bytes.size() < 4) return needMoreBytes();
  if (!isFinalByte(bytes[3])) return notAKey(3);
  const auto scan = lookUp(kConsoleFinals, &FinalScan::finalByte, bytes[3]);
  return scan ? wholeKey(Key::extended(*scan), 4) : notAKey(4);
}

// Decodes a sequence starting ESC [.
DecodedKey decodeCsi(Bytes bytes) {
  if (bytes.size() > 2 && bytes[2] == '[') return decodeConsoleFunctionKey(bytes);
  const FinalByte found = findFinalByte(bytes, 2, kMaxCsiLength, isCsiBody);
  if (found.early) return *found.early;
  if (found.at == 2 && bytes[2] == 'M')  // mouse report: its three data bytes belong to it
    return bytes.size() >= kX10MouseLength ? notAKey(kX10MouseLength) : needMoreBytes();
  const auto key = csiKey(parseParams(bytes.subspan(2, found.at - 2)), bytes[found.at]);
  return key ? wholeKey(*key, found.at + 1) : notAKey(found.at + 1);
}

// Decodes a sequence starting ESC O.
DecodedKey decodeSs3(Bytes bytes) {
  const FinalByte found = findFinalByte(bytes, 2, kMaxSs3Length, isDigit);
  if (found.early) return *found.early;
  const auto key = ss3Key(parseParams(bytes.subspan(2, found.at - 2)), bytes[found.at]);
  return key ? wholeKey(*key, found.at + 1) : notAKey(found.at + 1);
}

// Finds the scan code of Alt with a letter (either case) or digit.
std::optional<std::uint8_t> altScan(std::uint8_t byte) {
  const bool upper = byte >= 'A' && byte <= 'Z';
  const char c = static_cast<char>(upper ? byte + ('a' - 'A') : byte);
  for (const KeyRow& row : kAltRows) {
    const std::size_t at = row.keys.find(c);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + at);
  }
  return std::nullopt;
}

// Decodes bytes starting with Esc: a sequence, Alt with a key, or Esc itself.
DecodedKey decodeEscape(Bytes bytes) {
  if (bytes.size() < 2) return needMoreBytes();
  if (bytes[1] == '[') return decodeCsi(bytes);
  if (bytes[1] == 'O') return decodeSs3(bytes);
  if (const auto scan = altScan(bytes[1])) return wholeKey(Key::extended(*scan), 2);
  // Alt+Ctrl+C stands for Ctrl+Break, which a terminal has no key for.
  if (bytes[1] == kCtrlC) return DecodedKey{DecodeStatus::BreakKey, Key{}, 2};
  // Anything else after Esc (another Esc included) means Esc was pressed on its own.
  return wholeKey(kEscKey, 1);
}

// Decodes a UTF-8 character into its code page 437 code.
DecodedKey decodeUtf8(Bytes bytes) {
  const auto* lead = std::find_if(std::begin(kUtf8Leads), std::end(kUtf8Leads), [&](const Utf8Lead& l) {
    return bytes[0] >= l.first && bytes[0] <= l.last;
  });
  if (lead == std::end(kUtf8Leads)) return unmappable(1);
  std::uint32_t codePoint = bytes[0] & (0x7Fu >> lead->length);
  for (std::size_t i = 1; i < lead->length; ++i) {
    if (i >= bytes.size()) return needMoreBytes();
    const std::uint8_t low = i == 1 ? lead->secondMin : 0x80;
    const std::uint8_t high = i == 1 ? lead->secondMax : 0xBF;
    // Only the lead is dropped, so a stray byte after it still decodes on its own.
    if (bytes[i] < low || bytes[i] > high) return unmappable(1);
    codePoint = (codePoint << 6) | (bytes[i] & 0x3Fu);
  }
  const auto code = unicodeToCodePage437(static_cast<char32_t>(codePoint));
  return code ? wholeKey(Key::ordinary(*code), lead->length) : unmappable(lead->length);
}

// Decodes a single ASCII byte other than Esc.
DecodedKey decodeAsciiByte(std::uint8_t byte) {
  if (byte == 0) return notAKey(1);                                 // Ctrl+Space has no key text
  if (byte == kDel) return wholeKey(Key::ordinary(kBackspace), 1);  // most terminals send DEL for Backspace
  return wholeKey(Key::ordinary(byte), 1);
}

}  // namespace

// Decodes the key at the front of the input.
DecodedKey decodeKey(Bytes bytes) {
  if (bytes.empty()) return needMoreBytes();
  if (bytes[0] == kEsc) return decodeEscape(bytes);
  if (bytes[0] >= 0x80) return decodeUtf8(bytes);
  return decodeAsciiByte(bytes[0]);
}

// Settles a sequence that stopped arriving: Esc alone, or a dropped UTF-8 lead.
DecodedKey decodeLoneEsc(Bytes bytes) {
  if (bytes.empty()) return needMoreBytes();
  return bytes[0] == kEsc ? wholeKey(kEscKey, 1) : unmappable(1);
}

}  // namespace tonalog
