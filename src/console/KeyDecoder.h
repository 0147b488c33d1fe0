// Turns the bytes a terminal sends into keys, in one place.
//
// The decoder is a pure function over the bytes waiting at the front of the
// input: it answers with a whole key, with "not a key" (a complete sequence
// that stands for nothing the program knows, which is consumed and dropped),
// or with "need more bytes" (the bytes so far are the start of a longer
// sequence). It never waits. Whoever feeds it settles a lone Esc: when "need
// more bytes" has lasted long enough, the first byte is taken as Esc alone
// (`decodeLoneEsc`).
//
// Accepted forms: cursor keys in normal and application mode (ESC [ A,
// ESC O A), Home/End as ESC [ H, ESC [ 1 ~, ESC O H (and the 7/8 ~ forms),
// the VT220 and Linux console function keys (ESC [ [ A ... for F1-F5 on the
// console, ESC O P ..., ESC [ 11 ~ ...), CSI modifier forms such as
// ESC [ 1 ; 5 D for Ctrl+Left, Shift+Tab as ESC [ Z, the keypad in
// application mode (ESC O M, ESC O j ...), Alt with a letter or digit as Esc
// followed by it, and UTF-8 characters, which are mapped to their code page
// 437 codes. Mouse reports, focus events, paste markers and cursor position
// reports are complete sequences with no key: they are dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/Key.h"

namespace tonalog {

enum class DecodeStatus : std::uint8_t {
  WholeKey,      // `key` holds the key; `consumed` bytes make it
  NotAKey,       // `consumed` bytes form a sequence with no key text; drop them
  Unmappable,    // `consumed` bytes form a character with no code page 437 code, or are
                 // one byte that does not begin a valid UTF-8 character; drop them
  BreakKey,      // `consumed` bytes are Alt+Ctrl+C (Esc, Ctrl+C): the break request
  NeedMoreBytes  // the bytes so far are an incomplete sequence; `consumed` is 0
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::NeedMoreBytes;
  Key key{};
  std::size_t consumed = 0;
};

// Decodes the key at the front of `bytes` (which must not be empty).
DecodedKey decodeKey(std::span<const std::uint8_t> bytes);

// Settles an incomplete sequence that has waited long enough: its first byte,
// an Esc, becomes the Esc key on its own and the rest is decoded afresh.
// For a truncated UTF-8 character the first byte is dropped as Unmappable.
DecodedKey decodeLoneEsc(std::span<const std::uint8_t> bytes);

}  // namespace tonalog
