// The renderer mirrors the screen model onto a terminal: whatever the writer
// did, a terminal fed the renderer's bytes shows the model's characters, its
// cursor, the cursor's shape and visibility, and rings the bell, with row 25
// untouched by scrolling. Checked against a real terminal emulator.
#include "console/TerminalRenderer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "VtermScreen.h"
#include "console/CodePage437.h"
#include "console/ScreenWriter.h"

namespace tonalog {
namespace {

using test::VtermCursorShape;
using test::VtermScreen;

class TerminalRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(pipeFds_, O_NONBLOCK), 0);
    out_.emplace(pipeFds_[1]);
    renderer_.emplace(*out_, [this] { return size_; });
    screen_.emplace(model_, *renderer_);
    renderer_->start();
  }
  void TearDown() override {
    close(pipeFds_[0]);
    close(pipeFds_[1]);
  }

  // Presents the model and feeds what the renderer sent to the terminal.
  void present() {
    renderer_->present(model_);
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds_[0], buffer, sizeof buffer)) > 0;) {
      terminal_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  // The model's row as the terminal should show it.
  std::string expectedRow(int row) const {
    std::string text;
    for (const Cell& cell : model_.row(row)) text += codePage437ToUtf8(cell.character);
    return text;
  }

  void expectTerminalShowsModel(const std::string& when) {
    for (int row = 1; row <= kScreenRows; ++row) {
      ASSERT_EQ(terminal_.rowText(row), expectedRow(row)) << "row " << row << " after " << when;
    }
    EXPECT_EQ(terminal_.cursorRow(), model_.cursor.row) << when;
    EXPECT_EQ(terminal_.cursorColumn(), std::min(model_.cursor.column, kScreenColumns)) << when;
    EXPECT_EQ(terminal_.cursorVisible(), model_.cursorVisible) << when;
    if (model_.cursorVisible) {
      EXPECT_EQ(terminal_.cursorShape(), model_.cursorShape == CursorShape::Underline
                                             ? VtermCursorShape::Underline
                                             : VtermCursorShape::Block);
    }
  }

  int pipeFds_[2] = {-1, -1};
  WindowSize size_{};
  std::optional<FdWriter> out_;
  std::optional<TerminalRenderer> renderer_;
  ScreenModel model_;
  std::optional<ScreenWriter> screen_;
  VtermScreen terminal_;
};

// Random writing, scrolling, clearing and cursor changes, presented now and
// then: the terminal always ends up showing the model.
TEST_F(TerminalRendererTest, TheTerminalShowsTheModelWhateverWasWritten) {
  std::mt19937 random(20261212);
  ScreenWriter& screen = *screen_;
  screen.clearScreen();
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 12) {
      case 0: screen.endLine(); break;
      case 1:
        if (random() % 40 == 0) screen.clearScreen();
        break;
      case 2: screen.putChar(static_cast<std::uint8_t>(random() % 256)); break;
      case 3: screen.tabTo(static_cast<std::int16_t>(random() % 90)); break;
      case 4: screen.cursorBack(); break;
      case 5: model_.cursorVisible = !model_.cursorVisible; break;
      case 6: model_.cursorShape = random() % 2 ? CursorShape::Underline : CursorShape::HalfBlock; break;
      default: screen.printText(std::string(random() % 30, static_cast<char>('A' + random() % 26))); break;
    }
    if (random() % 7 == 0) {
      present();
      expectTerminalShowsModel("step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(TerminalRendererTest, ScrollingLeavesRow25AloneAndTheBellRings) {
  ScreenWriter& screen = *screen_;
  screen.clearScreen();
  for (int i = 0; i < 60; ++i) screen.printLine("line " + std::to_string(i));
  screen.bell();
  present();
  expectTerminalShowsModel("60 lines");
  EXPECT_EQ(terminal_.rowText(24).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(terminal_.rowText(25).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(terminal_.bellCount(), 1);
}

TEST_F(TerminalRendererTest, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  screen_->clearScreen();
  screen_->printLine("calls so far");
  size_ = WindowSize{24, 80};
  renderer_->windowChanged();
  present();
  EXPECT_EQ(terminal_.rowText(1).substr(0, 57), "Tonalog needs an 80x25 terminal; this one is 80x24.      ");
  screen_->printLine("one more call");  // the model goes on while nothing is drawn
  present();
  size_ = WindowSize{30, 100};
  renderer_->windowChanged();
  present();
  expectTerminalShowsModel("growing the window");
}

// A terminal made smaller moves what it shows (one row less at the bottom
// scrolls everything up one), also between two sizes that both fit: the whole
// screen is drawn again after every change of size.
TEST_F(TerminalRendererTest, EveryResizeDrawsTheScreenAgain) {
  screen_->clearScreen();
  for (int i = 0; i < 20; ++i) screen_->printLine("call " + std::to_string(i));
  size_ = WindowSize{10, 40};
  renderer_->windowChanged();
  present();
  size_ = WindowSize{26, 81};
  renderer_->windowChanged();
  present();
  expectTerminalShowsModel("growing to 81x26");

  terminal_.feed("\x1b[r\x1b[25;1H\n");  // the terminal's own reflow on going down to 80x25
  size_ = WindowSize{25, 80};
  renderer_->windowChanged();
  present();
  expectTerminalShowsModel("shrinking to 80x25");
  screen_->printLine("call 20");
  present();
  expectTerminalShowsModel("a call after the resize");
}

TEST_F(TerminalRendererTest, FinishingShowsTheCursorBelowTheLastText) {
  screen_->clearScreen();
  screen_->printText("*Break*");
  present();
  renderer_->finish();
  present();
  EXPECT_TRUE(terminal_.cursorVisible());
  EXPECT_EQ(terminal_.cursorRow(), 2);
  EXPECT_EQ(terminal_.cursorColumn(), 1);
}

}  // namespace
}  // namespace tonalog
