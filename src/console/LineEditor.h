// The line buffer behind the prompted line input: up to 255 characters, an
// editing position from 0 to the text's length, and a mode (overwrite or
// insert, overwrite at the start of every line).
//
// `apply` takes one key and says what it did: whether the text changed and
// from which position, whether the bell sounds, and whether the line is done
// or the user asked to break. Drawing is the caller's: it rewrites the text
// from the first changed position and puts the cursor back at the editing
// position. Keeping the two apart lets the editor run, and be fuzzed,
// without a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/Key.h"

namespace tonalog {

enum class EditMode : std::uint8_t { Overwrite, Insert };

// What one key did to the line.
struct EditEffect {
  bool enter = false;                       // the line is finished
  bool breakRequested = false;              // Ctrl+C: the user asks to break
  bool bell = false;                        // the key is refused with the bell
  std::optional<std::size_t> firstChanged;  // the text differs from this position on
  std::size_t oldLength = 0;                // the text's length before the key
};

// What a key means to the editor.
enum class EditAction : std::uint8_t {
  TypeCharacter,
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  EraseToEnd,
  EraseAll,
  ToggleInsert,
  Tab,
  Break,
  Ignore,
  Bell
};

// Looks up a key in the editor's key table.
EditAction editActionFor(Key key);

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;

  // Applies one key to the line.
  EditEffect apply(Key key);

  const std::string& text() const { return text_; }
  std::size_t position() const { return position_; }
  EditMode mode() const { return mode_; }

 private:
  void typeCharacter(char c, EditEffect& effect);
  void backspace(EditEffect& effect);
  void erase(std::size_t from, std::size_t count, EditEffect& effect);
  void right(EditEffect& effect);
  void tab(EditEffect& effect);
  std::size_t startOfWordBefore() const;
  std::size_t startOfNextWord() const;

  std::string text_;
  std::size_t position_ = 0;
  EditMode mode_ = EditMode::Overwrite;
};

}  // namespace tonalog
