// The prompted line input: "? ", one line edited by the user, and one number
// or one text read from it.
//
// The line is echoed at the cursor and wraps and scrolls like any output;
// the cursor is shown only while the editor waits for a key, with a shape
// that tells insert from overwrite. A line that does not read asks again
// below it with "Redo from start", after the value error's own line when the
// number was out of range or not a number at all.
#pragma once

#include <string>

#include "console/KeyboardInput.h"
#include "console/LineEditor.h"
#include "console/ScreenWriter.h"

namespace tonalog {

class LineInput {
 public:
  LineInput(KeyboardInput& keyboard, ScreenWriter& screen) : keyboard_(keyboard), screen_(screen) {}

  // Reads one number typed on a line, asking again until the line reads.
  float inputNumber();
  // Reads one text typed on a line, asking again until the line reads.
  std::string inputText();
  // The line editor under both inputs: edits one line until Enter.
  std::string readLine();

 private:
  void prompt();
  Key waitHidingCursorAfter();
  void drawEdit(const LineEditor& editor, const EditEffect& effect, std::size_t& shownAt);
  void moveShownTo(const std::string& text, std::size_t& shownAt, std::size_t target);
  void settlePendingWrap(const LineEditor& editor);
  void redoFromStart(const char* valueError);

  KeyboardInput& keyboard_;
  ScreenWriter& screen_;
};

}  // namespace tonalog
