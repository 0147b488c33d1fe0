// The PC character set: each of the 256 codes a screen cell can hold has a
// symbol, which a UTF-8 terminal shows by its Unicode code point. Codes 32 to
// 126 are ASCII; 0 to 31 and 127 to 255 are the PC's symbols (smileys, card
// suits, box drawing, accented letters, Greek letters).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tonalog {

// The Unicode code point of the symbol the PC shows for `code`.
char32_t codePage437ToUnicode(std::uint8_t code);

// The UTF-8 bytes of that symbol (1 to 3 bytes; a view of static storage).
std::string_view codePage437ToUtf8(std::uint8_t code);

// The code page 437 code of a Unicode character, if it has one. Control
// characters below 32 and 127 map to themselves.
std::optional<std::uint8_t> unicodeToCodePage437(char32_t codePoint);

}  // namespace tonalog
