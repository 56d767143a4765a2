// Track formation's questions asked on the console and answered at the keyboard.
#pragma once

#include <string_view>

#include "console/window.h"
#include "io/free_format.h"
#include "track/track_questions.h"

namespace korv {

class KeyboardQuestions final : public TrackQuestions {
 public:
  KeyboardQuestions(Window& window, FreeFormatReader& keyboard) : window_(window), keyboard_(keyboard) {}

  // The two count questions; a count below 2 is asked again after the line
  // "AT LEAST 2, PLEASE".
  PlaneCounts planeCounts() override;
  // The three lines of the fineness question and the answer, read as a number.
  float fineness() override;
  // Reads one typed line and ignores it; Enter alone continues. The end of the input
  // throws RunError, except under --no-wait: an answers file without the blank line of its
  // last pause is taken as ending with it, and a note on standard error says so.
  void waitForEnter(std::string_view purpose) override;

 private:
  int askCount(std::string_view question, std::string_view name);

  Window& window_;
  FreeFormatReader& keyboard_;
};

}  // namespace korv
