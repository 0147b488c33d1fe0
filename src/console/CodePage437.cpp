#include "console/CodePage437.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tonalog {
namespace {

// The symbols of codes 0 to 31. Code 0 is drawn as an empty cell, so it
// shows as a space; every other code has a symbol of its own.
constexpr std::array<char32_t, 32> kLowSymbols = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //   ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑ ↓ → ← ∟ ↔ ▲ ▼
};

// The symbol of code 127.
constexpr char32_t kHouse = 0x2302;  // ⌂

// The symbols of codes 128 to 255.
constexpr std::array<char32_t, 128> kHighSymbols = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // ° ∙ · √ ⁿ ² ■ (no-break space)
};

// All 256 symbols: ASCII in the middle, the PC's own symbols around it.
constexpr std::array<char32_t, 256> kSymbols = [] {
  std::array<char32_t, 256> symbols{};
  for (std::size_t code = 0; code < symbols.size(); ++code) symbols[code] = static_cast<char32_t>(code);
  std::copy(kLowSymbols.begin(), kLowSymbols.end(), symbols.begin());
  symbols[127] = kHouse;
  std::copy(kHighSymbols.begin(), kHighSymbols.end(), symbols.begin() + 128);
  return symbols;
}();

// One symbol's UTF-8 bytes, kept inline so a view of them needs no allocation.
struct Utf8Symbol {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// Encodes a code point below U+10000 (every symbol in the table is) as UTF-8.
constexpr Utf8Symbol encodeUtf8(char32_t codePoint) {
  const auto unit = [](char32_t value) { return static_cast<char>(value & 0xFF); };
  if (codePoint < 0x80) return {{unit(codePoint)}, 1};
  if (codePoint < 0x800) return {{unit(0xC0 | (codePoint >> 6)), unit(0x80 | (codePoint & 0x3F))}, 2};
  return {{unit(0xE0 | (codePoint >> 12)), unit(0x80 | ((codePoint >> 6) & 0x3F)),
           unit(0x80 | (codePoint & 0x3F))},
          3};
}

// The screen writes every cell through this table, so it is encoded once, at compile time.
constexpr std::array<Utf8Symbol, 256> kUtf8Symbols = [] {
  std::array<Utf8Symbol, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code) table[code] = encodeUtf8(kSymbols[code]);
  return table;
}();

// A symbol that typed or pasted input may carry, and the code it stands for.
struct SymbolCode {
  char32_t codePoint;
  std::uint8_t code;
};

// Look-alikes a keyboard is more likely to produce than the PC's own symbol.
constexpr std::array<SymbolCode, 1> kAliases = {{
    {0x03B2, 225},  // Greek beta, for the PC's ß, which doubles as beta
}};

// Code points that are no ASCII character: the symbols of 127 to 255 plus
// the aliases, sorted by code point for binary search. The symbols of 0 to
// 31 are left out: typed, they would arrive as control keys (the symbol of
// 13 as Enter, that of 27 as Esc), so they have no code to give back.
constexpr std::size_t kReverseSize = 1 + 128 + kAliases.size();
constexpr std::array<SymbolCode, kReverseSize> kReverse = [] {
  std::array<SymbolCode, kReverseSize> table{};
  std::size_t next = 0;
  for (std::size_t code = 127; code < 256; ++code) {
    table[next++] = {kSymbols[code], static_cast<std::uint8_t>(code)};
  }
  for (const SymbolCode& alias : kAliases) table[next++] = alias;
  std::sort(table.begin(), table.end(),
            [](const SymbolCode& a, const SymbolCode& b) { return a.codePoint < b.codePoint; });
  return table;
}();

// Whether no code point appears twice, so each one has a single code to give back.
constexpr bool codePointsAreUnique() {
  for (std::size_t i = 1; i < kReverse.size(); ++i)
    if (kReverse[i - 1].codePoint == kReverse[i].codePoint || kReverse[i - 1].codePoint < 0x80) return false;
  return kReverse[kReverse.size() - 1].codePoint >= 0x80;
}
static_assert(codePointsAreUnique(), "a symbol is listed for two codes, or is plain ASCII");

}  // namespace

// Looks up the symbol of a code.
char32_t codePage437ToUnicode(std::uint8_t code) { return kSymbols[code]; }

// Looks up the pre-encoded UTF-8 bytes of a code's symbol.
std::string_view codePage437ToUtf8(std::uint8_t code) {
  const Utf8Symbol& symbol = kUtf8Symbols[code];
  return {symbol.bytes.data(), symbol.size};
}

// Finds the code of a character: ASCII as itself, anything else by its symbol.
std::optional<std::uint8_t> unicodeToCodePage437(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  const auto found =
      std::lower_bound(kReverse.begin(), kReverse.end(), codePoint,
                       [](const SymbolCode& entry, char32_t wanted) { return entry.codePoint < wanted; });
  if (found == kReverse.end() || found->codePoint != codePoint) return std::nullopt;
  return found->code;
}

}  // namespace tonalog
