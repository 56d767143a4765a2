// The answers a run was given: returned as given, a count below 2 refused, no waiting.
#include "track/track_questions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/run_error.h"
#include "support/run_error_message.h"

namespace korv {
namespace {

// Each test builds GivenAnswers from a whole request or from bare counts plus a fineness, then
// reads it back directly or hands it to pause together with a window.
TEST(GivenAnswers, AreTheRequestsCountsAndFineness) {
  TrackRequest request;
  request.planes = 10;
  request.points = 20;
  request.fineness = 2;
  GivenAnswers answers(request);
  const PlaneCounts counts = answers.planeCounts();
  EXPECT_EQ(counts.planes, 10);
  EXPECT_EQ(counts.points, 20);
  EXPECT_EQ(answers.fineness(), 2.0f);
}

TEST(GivenAnswers, ACountBelowTwoIsRefusedNotAskedAgain) {
  const struct {
    // Only one count is bad in each case, so {10, 0} has acceptable planes and must be refused for
    // its points.
    PlaneCounts counts;
    const char* message;
  } cases[] = {{{1, 20}, "planes: at least 2, not 1"}, {{10, 0}, "points per plane: at least 2, not 0"}};
  for (const auto& c : cases) {
    // Built outside the lambda, so the expected error has to come from planeCounts().
    GivenAnswers answers(c.counts, 2);
    EXPECT_TRUE(testing::throwsRunErrorWith([&] { answers.planeCounts(); }, c.message)) << c.message;
  }
}

TEST(GivenAnswers, APauseWritesItsLineAndGoesOn) {
  // Declared before the window, whose options hold its address, so it outlives the window.
  std::ostringstream console;
  WindowOptions o;
  o.console = &console;
  Window window(o);
  GivenAnswers answers({2, 2}, 3);
  pause(window, answers, "THERE IS NOT TRACK DEVELOPMENT - PRESS ENTER");
  EXPECT_EQ(console.str(), "THERE IS NOT TRACK DEVELOPMENT - PRESS ENTER\n");
}

}  // namespace
}  // namespace korv
