// Track formation's questions at the keyboard: the pause.
#include "dialogue/keyboard_questions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/run_error.h"

namespace korv {
namespace {

TEST(Pause, WritesMessageAndTakesOneLine) {
  std::ostringstream console;
  WindowOptions o;
  o.console = &console;
  Window window(o);
  // The script holds an empty line for the pause and then a number. Reading 7 afterwards proves
  // that the pause took exactly one line; with the input then used up, the second pause throws.
  std::istringstream typed("\n7\n");
  FreeFormatReader keyboard(typed, "keyboard");
  KeyboardQuestions questions(window, keyboard);
  pause(window, questions, "PRESS ENTER TO GET TRACK APPEARANCE");
  EXPECT_EQ(console.str(), "PRESS ENTER TO GET TRACK APPEARANCE\n");
  int next = 0;
  keyboard.read({field(next, "next")});
  EXPECT_EQ(next, 7);
  EXPECT_THROW(pause(window, questions, "PRESS ENTER"), RunError);
}

}  // namespace
}  // namespace korv
