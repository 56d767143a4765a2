// Track formation's questions asked on the console and answered at the keyboard.
#include "dialogue/keyboard_questions.h"

namespace korv {
namespace {

// Puts track formation's questions on the console and takes the answers from one shared keyboard
// reader, so they must be typed in the order asked.
constexpr int kFewestCount = 2;

}  // namespace

int KeyboardQuestions::askCount(std::string_view question, std::string_view name) {
  int count = 0;
  for (;;) {
    window_.writeLine(question);
    keyboard_.read({field(count, name)});
    // The loop has no limit on tries: 1 or -5 brings the question back, 2 is accepted.
    if (count >= kFewestCount) return count;
    window_.writeLine("AT LEAST 2, PLEASE");
  }
}

PlaneCounts KeyboardQuestions::planeCounts() {
  PlaneCounts counts;
  counts.planes = askCount("HOW MANY HORIZONTAL PLANES INTERSECTING THE TRACK DO YOU WISH", "number of horizontal planes");
  counts.points = askCount("HOW MANY POINTS PER ONE INTERSECTION", "number of points per intersection");
  return counts;
}

float KeyboardQuestions::fineness() {
  window_.writeLine(" FOR VERY FINE GRAPH TYPE 1");
  window_.writeLine(" FOR MEDIUM FINE GRAPH TYPE 2");
  window_.writeLine(" FOR COARSE GRAPH TYPE 3");
  float answer = 0;
  keyboard_.read({field(answer, "fineness of the graph (1, 2 or 3)")});
  return answer;
}

void KeyboardQuestions::waitForEnter(std::string_view purpose) {
  if (!window_.options().noWait) {
    keyboard_.skipLine(purpose);
    return;
  }
  // Without waiting, a line that is there is still consumed, so it cannot be taken for the next
  // answer. When none is left the run goes on, and the note is sent only if a handler was set.
  if (keyboard_.skipLineIfAny()) return;
  if (keyboard_.note()) {
    keyboard_.note()(keyboard_.sourceName() + ": the answers ended at \"" + std::string(purpose) +
                     "\"; taken as Enter (--no-wait)");
  }
}

}  // namespace korv
