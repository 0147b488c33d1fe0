#include "console/LineInput.h"

#include <algorithm>
#include <string_view>

#include "base/BreakRequest.h"
#include "console/LineParser.h"
#include "base/RunTimeError.h"

namespace tonalog {

float LineInput::inputNumber() {
  for (;;) {
    prompt();
    const std::string line = readLine();
    screen_.endLine();
    const NumberLine number = parseNumberLine(line);
    switch (number.outcome) {
      case LineParseOutcome::Value: return number.value;
      case LineParseOutcome::RedoFromStart: redoFromStart(nullptr); break;
      case LineParseOutcome::Overflow: redoFromStart("Overflow"); break;
      case LineParseOutcome::TypeMismatch: redoFromStart("Type mismatch"); break;
    }
  }
}

std::string LineInput::inputText() {
  for (;;) {
    prompt();
    const std::string line = readLine();
    screen_.endLine();
    if (std::optional<std::string> text = parseTextLine(line)) return *text;
    redoFromStart(nullptr);
  }
}

// After a line that does not read: a blank row, the value error's row if
// there is one, "Redo from start", and the next "?" on the row below.
void LineInput::redoFromStart(const char* valueError) {
  if (valueError != nullptr) {
    screen_.endLine();
    for (const char* c = valueError; *c != '\0'; ++c) screen_.putChar(static_cast<std::uint8_t>(*c));
  }
  screen_.endLine();
  for (char c : std::string_view("Redo from start")) screen_.putChar(static_cast<std::uint8_t>(c));
  screen_.endLine();
}

std::string LineInput::readLine() {
  LineEditor editor;
  std::size_t shownAt = 0;  // the editing position the screen's cursor stands at
  for (;;) {
    settlePendingWrap(editor);
    screen_.showCursor(editor.mode() == EditMode::Insert ? CursorShape::HalfBlock : CursorShape::Underline);
    const Key key = waitHidingCursorAfter();
    const EditEffect effect = editor.apply(key);
    if (effect.breakRequested) {
      BreakRequest::raise(0);
      throw BreakRequested();
    }
    if (effect.bell) screen_.bell();
    drawEdit(editor, effect, shownAt);
    if (effect.enter) return editor.text();
  }
}

// Waits for the editor's key; the cursor is hidden again however the wait
// ends, a break from outside or an ended input included, so the ending that
// follows does not show it.
Key LineInput::waitHidingCursorAfter() {
  try {
    const Key key = keyboard_.waitForKey();
    screen_.hideCursor();
    return key;
  } catch (...) {
    screen_.hideCursor();
    throw;
  }
}

// A cursor in the pending-wrap column is shown at the start of the next row:
// the character under it (a space past the end) written there and the cursor
// stepped back onto it, as one step that a transcript sees as a line end.
void LineInput::settlePendingWrap(const LineEditor& editor) {
  const std::string& text = editor.text();
  const std::size_t p = editor.position();
  screen_.stepOverPendingWrap(p < text.size() ? static_cast<std::uint8_t>(text[p]) : ' ');
}

// Rewrites the text from its first changed place, blanks the cells it no
// longer covers, and puts the cursor at the editing position.
void LineInput::drawEdit(const LineEditor& editor, const EditEffect& effect, std::size_t& shownAt) {
  const std::string& text = editor.text();
  if (effect.firstChanged) {
    moveShownTo(text, shownAt, *effect.firstChanged);
    for (std::size_t i = shownAt; i < text.size(); ++i) screen_.putChar(static_cast<std::uint8_t>(text[i]));
    for (std::size_t i = text.size(); i < effect.oldLength; ++i) screen_.putChar(' ');
    shownAt = std::max(text.size(), effect.oldLength);
  }
  moveShownTo(text, shownAt, editor.position());
}

// Moves the screen's cursor along the line: back by cursorBack, forward by
// writing the characters it passes again.
void LineInput::moveShownTo(const std::string& text, std::size_t& shownAt, std::size_t target) {
  for (; shownAt > target; --shownAt) screen_.cursorBack();
  for (; shownAt < target; ++shownAt) {
    screen_.putChar(shownAt < text.size() ? static_cast<std::uint8_t>(text[shownAt]) : ' ');
  }
}

void LineInput::prompt() {
  screen_.putChar('?');
  screen_.putChar(' ');
}

}  // namespace tonalog
