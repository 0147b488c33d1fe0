// One key as the program sees it, whatever the terminal sent for it.
//
// A key is either an ordinary key, carrying the one byte a PC keyboard would
// give (a letter as typed, Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl with a
// letter 1 to 26, or a code page 437 character 128 to 255), or an extended key
// (function keys, cursor keys, Ins, Del, Home, End, PgUp, PgDn, Alt with a
// letter or digit), carrying the PC keyboard's scan code. Its key text, the
// form the rest of the program reads, is the byte alone or a zero byte
// followed by the scan code.
#pragma once

#include <cstdint>
#include <string>

namespace tonalog {

enum class KeyKind : std::uint8_t { Ordinary, Extended };

struct Key {
  KeyKind kind = KeyKind::Ordinary;
  std::uint8_t code = 0;  // the character code, or the scan code of an extended key

  static constexpr Key ordinary(std::uint8_t c) { return Key{KeyKind::Ordinary, c}; }
  static constexpr Key extended(std::uint8_t scan) { return Key{KeyKind::Extended, scan}; }

  // The key text: one byte for an ordinary key, 0 and the scan code for an extended one.
  std::string text() const {
    if (kind == KeyKind::Ordinary) return std::string(1, static_cast<char>(code));
    return std::string{'\0', static_cast<char>(code)};
  }

  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// PC scan codes of the extended keys the program and its line editor know by name.
namespace ScanCode {
inline constexpr std::uint8_t F1 = 59;  // F1 to F10 are 59 to 68
inline constexpr std::uint8_t F10 = 68;
inline constexpr std::uint8_t F11 = 133;
inline constexpr std::uint8_t F12 = 134;
inline constexpr std::uint8_t ShiftF1 = 84;  // Shift+F1 to Shift+F10 are 84 to 93
inline constexpr std::uint8_t CtrlF1 = 94;   // Ctrl+F1 to Ctrl+F10 are 94 to 103
inline constexpr std::uint8_t AltF1 = 104;   // Alt+F1 to Alt+F10 are 104 to 113
inline constexpr std::uint8_t ShiftF11 = 135;
inline constexpr std::uint8_t ShiftF12 = 136;
inline constexpr std::uint8_t CtrlF11 = 137;
inline constexpr std::uint8_t CtrlF12 = 138;
inline constexpr std::uint8_t AltF11 = 139;
inline constexpr std::uint8_t AltF12 = 140;
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Up = 72;
inline constexpr std::uint8_t PgUp = 73;
inline constexpr std::uint8_t Left = 75;
inline constexpr std::uint8_t Right = 77;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Down = 80;
inline constexpr std::uint8_t PgDn = 81;
inline constexpr std::uint8_t Ins = 82;
inline constexpr std::uint8_t Del = 83;
inline constexpr std::uint8_t ShiftTab = 15;
inline constexpr std::uint8_t CtrlLeft = 115;
inline constexpr std::uint8_t CtrlRight = 116;
inline constexpr std::uint8_t CtrlEnd = 117;
inline constexpr std::uint8_t CtrlPgDn = 118;
inline constexpr std::uint8_t CtrlHome = 119;
inline constexpr std::uint8_t CtrlPgUp = 132;
inline constexpr std::uint8_t CtrlUp = 141;
inline constexpr std::uint8_t CtrlDown = 145;
inline constexpr std::uint8_t CtrlIns = 146;
inline constexpr std::uint8_t CtrlDel = 147;
}  // namespace ScanCode

}  // namespace tonalog
