/*
 * Walks the text byte by byte, copying printable ASCII and writing the rest, and the backslash, as
 * four characters: a tab (9) becomes \x09.
 */
#include "base/MessageText.h"

namespace tonalog::MessageText {

std::string escaped(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || byte == '\\') {
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tonalog::MessageText
