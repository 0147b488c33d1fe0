// Where the screen model is shown: a terminal, a plain transcript, or nothing.
//
// The screen writer tells its display what happened as it happens (a clear,
// a character put, a line advance, a bell), and the keyboard asks it to catch
// up with the model before every look for a key, so whatever a key answers is
// on view by the time the next key can be typed. A display decides for itself
// how much of that work it does at once: the terminal renderer collects and
// draws the difference when presented, the transcript writes characters in
// the order they came.
#pragma once

#include <cstdint>

namespace tonalog {

class ScreenModel;

class Display {
 public:
  virtual ~Display() = default;

  // The whole screen was blanked and the cursor put home.
  virtual void cleared() = 0;
  // A character was put into the cell the cursor stood on.
  virtual void characterPut(std::uint8_t character) = 0;
  // The cursor went to column 1 of the next row; `scrolled` when the text area moved up.
  virtual void lineAdvanced(bool scrolled) = 0;
  // The bell sounded.
  virtual void bellRung() = 0;
  // Brings the device up to date with the model; cheap when nothing changed.
  virtual void present(const ScreenModel& model) = 0;
  // Whether the screen can be seen there, as of the last present: false while
  // a terminal too small for it shows the size message instead.
  virtual bool showsScreen() const { return true; }
};

// A display that shows nothing, for runs and tests that read the model alone.
class NullDisplay final : public Display {
 public:
  void cleared() override {}
  void characterPut(std::uint8_t) override {}
  void lineAdvanced(bool) override {}
  void bellRung() override {}
  void present(const ScreenModel&) override {}
};

}  // namespace tonalog
