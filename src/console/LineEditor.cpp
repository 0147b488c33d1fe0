#include "console/LineEditor.h"

#include <algorithm>
#include <array>

namespace tonalog {

namespace {

struct KeyBinding {
  Key key;
  EditAction action;
};

// The keys with an effect of their own; the rest follow the rules in
// editActionFor. Ctrl+letter keys arrive as the codes 1 to 26.
constexpr std::array<KeyBinding, 32> kBindings{{
    {Key::ordinary(13), EditAction::Enter},
    {Key::ordinary(8), EditAction::Backspace},
    {Key::extended(ScanCode::Del), EditAction::Delete},
    {Key::extended(ScanCode::Left), EditAction::Left},
    {Key::ordinary(29), EditAction::Left},  // Ctrl+]
    {Key::extended(ScanCode::Right), EditAction::Right},
    {Key::ordinary(28), EditAction::Right},  // Ctrl+backslash
    {Key::extended(ScanCode::Home), EditAction::Home},
    {Key::ordinary(11), EditAction::Home},  // Ctrl+K
    {Key::extended(ScanCode::End), EditAction::End},
    {Key::ordinary(14), EditAction::End},  // Ctrl+N
    {Key::extended(ScanCode::CtrlLeft), EditAction::WordLeft},
    {Key::ordinary(2), EditAction::WordLeft},  // Ctrl+B
    {Key::extended(ScanCode::CtrlRight), EditAction::WordRight},
    {Key::ordinary(6), EditAction::WordRight},  // Ctrl+F
    {Key::extended(ScanCode::CtrlEnd), EditAction::EraseToEnd},
    {Key::ordinary(5), EditAction::EraseToEnd},  // Ctrl+E
    {Key::ordinary(27), EditAction::EraseAll},   // Esc
    {Key::ordinary(21), EditAction::EraseAll},   // Ctrl+U
    {Key::extended(ScanCode::Ins), EditAction::ToggleInsert},
    {Key::ordinary(18), EditAction::ToggleInsert},  // Ctrl+R
    {Key::ordinary(9), EditAction::Tab},
    {Key::ordinary(3), EditAction::Break},    // Ctrl+C
    {Key::ordinary(10), EditAction::Ignore},  // Ctrl+J
    {Key::ordinary(20), EditAction::Ignore},  // Ctrl+T: no effect
    {Key::ordinary(7), EditAction::Bell},     // Ctrl+G
    {Key::ordinary(12), EditAction::Bell},    // Ctrl+L
    {Key::extended(ScanCode::Up), EditAction::Bell},
    {Key::extended(ScanCode::Down), EditAction::Bell},
    {Key::extended(ScanCode::PgUp), EditAction::Bell},
    {Key::extended(ScanCode::PgDn), EditAction::Bell},
    {Key::extended(ScanCode::CtrlHome), EditAction::Bell},
}};

// The Ctrl+letter keys that type their control code as a character.
constexpr std::string_view kControlCharacters = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";

bool isFunctionKey(std::uint8_t scan) {
  return (scan >= ScanCode::F1 && scan <= ScanCode::F10) || scan == ScanCode::F11 || scan == ScanCode::F12;
}

// Letters and digits make up words.
bool isWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The keys that leave insert mode behind them.
bool switchesInsertOff(EditAction action, Key key) {
  switch (action) {
    case EditAction::Left:
    case EditAction::Right:
    case EditAction::Home:
    case EditAction::End:
    case EditAction::WordLeft:
    case EditAction::WordRight:
    case EditAction::EraseToEnd:
    case EditAction::EraseAll:
    case EditAction::Break: return true;
    case EditAction::Ignore: return key == Key::ordinary(10);
    default: return false;
  }
}

}  // namespace

EditAction editActionFor(Key key) {
  for (const KeyBinding& binding : kBindings) {
    if (binding.key == key) return binding.action;
  }
  if (key.kind == KeyKind::Extended) return isFunctionKey(key.code) ? EditAction::Ignore : EditAction::Bell;
  if (key.code >= 32 || kControlCharacters.find(static_cast<char>(key.code)) != std::string_view::npos) {
    return EditAction::TypeCharacter;
  }
  return EditAction::Bell;
}

EditEffect LineEditor::apply(Key key) {
  EditEffect effect;
  effect.oldLength = text_.size();
  const EditAction action = editActionFor(key);
  switch (action) {
    case EditAction::TypeCharacter: typeCharacter(static_cast<char>(key.code), effect); break;
    case EditAction::Enter: effect.enter = true; break;
    case EditAction::Backspace: backspace(effect); break;
    case EditAction::Delete: erase(position_, 1, effect); break;
    case EditAction::Left: position_ -= position_ > 0 ? 1 : 0; break;
    case EditAction::Right: right(effect); break;
    case EditAction::Home: position_ = 0; break;
    case EditAction::End: position_ = text_.size(); break;
    case EditAction::WordLeft: position_ = startOfWordBefore(); break;
    case EditAction::WordRight: position_ = startOfNextWord(); break;
    case EditAction::EraseToEnd: erase(position_, text_.size() - position_, effect); break;
    case EditAction::EraseAll:
      erase(0, text_.size(), effect);
      position_ = 0;
      break;
    case EditAction::ToggleInsert:
      mode_ = mode_ == EditMode::Insert ? EditMode::Overwrite : EditMode::Insert;
      break;
    case EditAction::Tab: tab(effect); break;
    case EditAction::Break: effect.breakRequested = true; break;
    case EditAction::Ignore: break;
    case EditAction::Bell: effect.bell = true; break;
  }
  if (switchesInsertOff(action, key)) mode_ = EditMode::Overwrite;
  return effect;
}

// Writes a character at the position: over the one there in overwrite mode,
// pushing the rest right in insert mode; refused with the bell past 255.
void LineEditor::typeCharacter(char c, EditEffect& effect) {
  if (mode_ == EditMode::Overwrite && position_ < text_.size()) {
    text_[position_] = c;
  } else if (text_.size() >= kMaxLength) {
    effect.bell = true;
    return;
  } else {
    text_.insert(position_, 1, c);
  }
  effect.firstChanged = std::min(effect.firstChanged.value_or(position_), position_);
  ++position_;
}

// Removes the character before the position, or at it from position 0.
void LineEditor::backspace(EditEffect& effect) {
  if (text_.empty()) return;
  if (position_ == 0) {
    erase(0, 1, effect);
    return;
  }
  --position_;
  erase(position_, 1, effect);
}

void LineEditor::erase(std::size_t from, std::size_t count, EditEffect& effect) {
  if (from >= text_.size() || count == 0) return;
  text_.erase(from, count);
  effect.firstChanged = std::min(effect.firstChanged.value_or(from), from);
}

// Moves right; at the end of the text it types a space.
void LineEditor::right(EditEffect& effect) {
  if (position_ < text_.size()) {
    ++position_;
  } else {
    typeCharacter(' ', effect);
  }
}

// Types spaces up to the next multiple of 8.
void LineEditor::tab(EditEffect& effect) {
  const std::size_t spaces = 8 - position_ % 8;
  for (std::size_t i = 0; i < spaces; ++i) typeCharacter(' ', effect);
}

std::size_t LineEditor::startOfWordBefore() const {
  std::size_t p = position_;
  while (p > 0 && !isWordCharacter(text_[p - 1])) --p;
  while (p > 0 && isWordCharacter(text_[p - 1])) --p;
  return p;
}

std::size_t LineEditor::startOfNextWord() const {
  std::size_t p = position_;
  while (p < text_.size() && isWordCharacter(text_[p])) ++p;
  while (p < text_.size() && !isWordCharacter(text_[p])) ++p;
  return p;
}

}  // namespace tonalog
