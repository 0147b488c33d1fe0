// Fuzz target for the line editor: arbitrary bytes are typed into a line
// input as a terminal would send them (escape sequences, UTF-8, control
// keys), starting anywhere on the screen. Whatever they are, the program
// must not crash, the line must never hold more than 255 characters, and the
// cursor must stay on the screen; a broken property aborts the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "base/BreakRequest.h"
#include "console/KeyboardInput.h"
#include "console/LineInput.h"
#include "base/RunTimeError.h"

namespace {

using tonalog::fuzz::check;

using namespace tonalog;

// The cursor, checked every time the keyboard is looked at.
class CheckingDisplay final : public Display {
 public:
  void cleared() override {}
  void characterPut(std::uint8_t) override {}
  void lineAdvanced(bool) override {}
  void bellRung() override {}
  void present(const ScreenModel& model) override {
    check(model.cursor.row >= 1 && model.cursor.row <= kTextAreaRows, "cursor row inside the text area");
    check(model.cursor.column >= 1 && model.cursor.column <= kPendingWrapColumn,
          "cursor column inside the row");
  }
};

// The fuzz input as typed bytes, a few at a time, then the end of input.
class TypedBytes final : public KeySource {
 public:
  explicit TypedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  KeyRead readAvailable(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min({buffer.size(), bytes_.size() - next_, std::size_t{7}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), n, buffer.begin());
    next_ += n;
    return KeyRead{n, n == 0 && next_ == bytes_.size()};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  ScreenModel model;
  CheckingDisplay display;
  ScreenWriter screen(model, display);
  screen.setCursor(1 + data[0] % kTextAreaRows, 1 + data[1] % kScreenColumns);
  TypedBytes keys(std::span<const std::uint8_t>(data + 2, size - 2));
  KeyboardInput keyboard(keys, screen, InputMode::Terminal);
  LineInput lines(keyboard, screen);
  try {
    for (;;) check(lines.readLine().size() <= 255, "a line holds at most 255 characters");
  } catch (const BreakRequested&) {
    BreakRequest::clear();  // Ctrl+C, the break key, or the end of the input
  }
  return 0;
}
