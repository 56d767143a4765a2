// The answers a run was given, and the pause.
#include "track/track_questions.h"

#include <string>

#include "model/run_error.h"

namespace korv {
namespace {

// Serves a run its preset point counts once both have passed the minimum check, and shows a
// pause's message before waiting.
constexpr int kFewestCount = 2;

void checkCount(int count, const char* name) {
  if (count >= kFewestCount) return;
  throw RunError(std::string(name) + ": at least 2, not " + std::to_string(count));
}

}  // namespace

PlaneCounts GivenAnswers::planeCounts() {
  checkCount(counts_.planes, "planes");
  checkCount(counts_.points, "points per plane");
  return counts_;
}

void pause(Window& window, TrackQuestions& questions, std::string_view message) {
  // Written first because waitForEnter only waits; with GivenAnswers the run then goes straight
  // on.
  window.writeLine(message);
  questions.waitForEnter(message);
}

}  // namespace korv
