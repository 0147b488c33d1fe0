#include "console/CodePage437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonalog {
namespace {

// Reads one UTF-8 character the long way, checking each byte's marker bits
// and that the shortest form was used. Returns nothing for anything else.
std::optional<char32_t> readUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t length = byte(0) < 0x80    ? 1
                             : byte(0) >= 0xF0 ? 4
                             : byte(0) >= 0xE0 ? 3
                             : byte(0) >= 0xC0 ? 2
                                               : 0;
  if (length == 0 || length != text.size()) return std::nullopt;
  char32_t value = length == 1 ? byte(0) : byte(0) & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length > 1 && value < kShortest[length]) return std::nullopt;
  return value;
}

// Every symbol from 127 up maps back to its code. The symbols of 0-31 do
// not: typed, they would act as control keys (the symbol of 13 as Enter).
// Code 0 is drawn as a blank, whose symbol is the space, code 32.
TEST(CodePage437, EverySymbolMapsBackToItsCode) {
  EXPECT_EQ(unicodeToCodePage437(codePage437ToUnicode(0)), std::optional<std::uint8_t>(32));
  for (int code = 1; code < 32; ++code) {
    EXPECT_EQ(unicodeToCodePage437(codePage437ToUnicode(static_cast<std::uint8_t>(code))), std::nullopt);
  }
  for (int code = 127; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(unicodeToCodePage437(codePage437ToUnicode(c)), std::optional(c)) << "code " << code;
  }
}

// The UTF-8 the screen writes is the symbol's code point, never a control
// character, and lives in static storage.
TEST(CodePage437, Utf8IsTheSymbolEncoded) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const char32_t symbol = codePage437ToUnicode(c);
    EXPECT_EQ(readUtf8(codePage437ToUtf8(c)), std::optional(symbol)) << "code " << code;
    EXPECT_TRUE(symbol >= 0x20 && symbol != 0x7F && (symbol < 0x80 || symbol >= 0xA0)) << "code " << code;
    EXPECT_EQ(codePage437ToUtf8(c).data(), codePage437ToUtf8(c).data());
  }
}

// The symbols outside ASCII, written as they look, sixteen codes to a line;
// the table in the source is in hex, so a slip there shows up here.
TEST(CodePage437, SymbolsOutsideAsciiAsTheyLook) {
  const auto run = [](int first, int last) {
    std::string text;
    for (int code = first; code <= last; ++code) text += codePage437ToUtf8(static_cast<std::uint8_t>(code));
    return text;
  };
  EXPECT_EQ(run(1, 31), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(run(127, 127), "⌂");
  EXPECT_EQ(run(128, 143), "ÇüéâäàåçêëèïîìÄÅ");
  EXPECT_EQ(run(144, 159), "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ");
  EXPECT_EQ(run(160, 175), "áíóúñÑªº¿⌐¬½¼¡«»");
  EXPECT_EQ(run(176, 191), "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐");
  EXPECT_EQ(run(192, 207), "└┴┬├─┼╞╟╚╔╩╦╠═╬╧");
  EXPECT_EQ(run(208, 223), "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀");
  EXPECT_EQ(run(224, 239), "αßΓπΣσµτΦΘΩδ∞φε∩");
  EXPECT_EQ(run(240, 255), "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
}

TEST(CodePage437, KnownSymbols) {
  struct Known {
    std::uint8_t code;
    char32_t codePoint;
    std::string_view utf8;
  };
  const Known known[] = {
      {0, U' ', " "},   {32, U' ', " "},  {65, U'A', "A"},  {126, U'~', "~"}, {1, U'☺', "☺"},
      {8, U'◘', "◘"},   {13, U'♪', "♪"},  {27, U'←', "←"},  {127, U'⌂', "⌂"}, {130, U'é', "é"},
      {158, U'₧', "₧"}, {179, U'│', "│"}, {201, U'╔', "╔"}, {219, U'█', "█"}, {225, U'ß', "ß"},
      {230, U'µ', "µ"}, {249, U'∙', "∙"}, {250, U'·', "·"}, {254, U'■', "■"}, {255, U'\u00A0', "\xc2\xa0"},
  };
  for (const Known& k : known) {
    EXPECT_EQ(codePage437ToUnicode(k.code), k.codePoint) << "code " << int(k.code);
    EXPECT_EQ(codePage437ToUtf8(k.code), k.utf8) << "code " << int(k.code);
  }
}

TEST(CodePage437, CodesOfCharacters) {
  struct Lookup {
    char32_t codePoint;
    std::optional<std::uint8_t> code;
  };
  const Lookup lookups[] = {
      {0x00, 0},
      {0x09, 9},
      {U'A', 65},
      {0x7F, 127},
      {U'☺', std::nullopt},
      {U'é', 130},
      {U'⌂', 127},
      {U'β', 225},
      {U'ß', 225},
      {U'·', 250},
      {U'∙', 249},
      {0xA0, 255},
      {U'€', std::nullopt},
      {0x80, std::nullopt},
      {0x9F, std::nullopt},
      {U'😀', std::nullopt},
      {0x10FFFF, std::nullopt},
      {0x110000, std::nullopt},
  };
  for (const Lookup& l : lookups)
    EXPECT_EQ(unicodeToCodePage437(l.codePoint), l.code)
        << "U+" << std::hex << static_cast<std::uint32_t>(l.codePoint);
}

}  // namespace
}  // namespace tonalog
