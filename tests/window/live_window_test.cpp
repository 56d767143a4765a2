// The parts of the desktop window that need no display: the typed-line stream the run reads
// as its keyboard, and the window's side of a live display (changes told, content copied,
// pauses ended by closing).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "io/free_format.h"
#include "console/live_display.h"
#include "model/run_error.h"
#include "window/typed_lines.h"
#include "console/window.h"

namespace korv {
namespace {

TEST(TypedLines, TheRunWaitsForLinesTypedOnAnotherThread) {
  TypedLines typed;
  FreeFormatReader keyboard(typed.stream(), "keyboard");
  std::thread typist([&typed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    typed.push("5.0, 7");
    typed.push("");
    typed.push("x");
  });
  double energy = 0;
  int count = 0;
  keyboard.read({field(energy, "energy"), field(count, "count")});
  EXPECT_EQ(energy, 5.0);
  EXPECT_EQ(count, 7);
  keyboard.skipLine("the pause");  // Enter alone
  char mode = ' ';
  keyboard.read({field(mode, "mode")});
  EXPECT_EQ(mode, 'x');
  typist.join();
}

TEST(TypedLines, ClosingEndsTheInputAndDropsLinesTypedAhead) {
  TypedLines typed;
  FreeFormatReader keyboard(typed.stream(), "keyboard");
  typed.push("5.0");
  typed.close();
  typed.push("6.0");  // after the close: never read
  double energy = 0;
  EXPECT_THROW(keyboard.read({field(energy, "energy")}), RunError);
  EXPECT_EQ(energy, 0);
}

TEST(TypedLines, ClosingWakesAReadThatWaits) {
  TypedLines typed;
  FreeFormatReader keyboard(typed.stream(), "keyboard");
  std::thread closer([&typed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    typed.close();
  });
  EXPECT_THROW(keyboard.skipLine("the pause"), RunError);
  closer.join();
}

class FakeDisplay : public LiveDisplay {
 public:
  void contentChanged() override { ++changes; }
  void maximize() override { ++maximised; }
  bool waitUnlessClosed(int milliseconds) override {
    lastWait = milliseconds;
    return isClosed;
  }
  bool closed() const override { return isClosed; }

  int changes = 0;
  int maximised = 0;
  int lastWait = -1;
  bool isClosed = false;
};

// A window with a fake display attached; console lines go to a string.
class LiveDisplayTest : public ::testing::Test {
 protected:
  WindowOptions consoleOptions() {
    WindowOptions options;
    options.console = &console;
    return options;
  }

  std::ostringstream console;
  FakeDisplay display;
  Window window{consoleOptions()};
  void SetUp() override { window.attachDisplay(&display); }
};

TEST_F(LiveDisplayTest, IsToldOfChangesAndCopiesOnlyNewOperations) {
  window.winMaximize();
  EXPECT_EQ(display.maximised, 1);

  window.gfxMoveTo(0, 0);
  window.gfxLineTo(1, 1);
  window.writeLine("TYPE K");
  EXPECT_EQ(display.changes, 2);
  Window::Content content;
  window.copyContent(content);
  ASSERT_EQ(content.ops.size(), 1u);
  EXPECT_EQ(content.row, 2);  // typing goes under the prompt

  window.gfxLineTo(2, 0);
  window.gfxSetTextColor(0x0000FF);
  window.copyContent(content);
  ASSERT_EQ(content.ops.size(), 2u);
  EXPECT_EQ(content.ops[1].points[1].x, 2);
  EXPECT_EQ(content.textColor, 0x0000FFu);
  EXPECT_EQ(content.grid[0][0].ch, 'T');
}

TEST_F(LiveDisplayTest, APauseWaitsOnTheDisplayAndEndsTheRunWhenItIsClosed) {
  window.sleepMs(2000);
  EXPECT_EQ(display.lastWait, 2000);
  display.isClosed = true;
  EXPECT_THROW(window.sleepMs(2000), RunError);

  WindowOptions options = consoleOptions();
  options.noWait = true;  // a pause without waiting still notices the closed window
  Window quick(options);
  quick.attachDisplay(&display);
  EXPECT_THROW(quick.sleepMs(5000), RunError);
  EXPECT_EQ(display.lastWait, 0);
}

}  // namespace
}  // namespace korv
