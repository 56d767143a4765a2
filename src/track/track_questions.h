// The questions track formation asks on its way: the counts of the wall points, the fineness
// once the etched length is known, and Enter at a pause. The dialogue asks them of the user
// at the console (in dialogue/); a run told its answers gives them here.
#pragma once

#include <string_view>

#include "console/window.h"
#include "model/track_request.h"

namespace korv {

struct PlaneCounts {
  int planes = 0;  // horizontal planes intersecting the track, at least 2
  int points = 0;  // points per intersection, at least 2
};

class TrackQuestions {
 public:
  virtual ~TrackQuestions() = default;

  // The two counts, each at least 2 (the dialogue asks a smaller count again).
  virtual PlaneCounts planeCounts() = 0;
  // The fineness of the graph: 1 very fine, 2 medium, 3 coarse; any other answer is taken
  // as the finest.
  virtual float fineness() = 0;
  // Waits for Enter after a pause's message, which the caller has written.
  virtual void waitForEnter(std::string_view purpose) = 0;
};

// The answers a run was given: nothing is asked and nothing waits.
class GivenAnswers final : public TrackQuestions {
 public:
  GivenAnswers(PlaneCounts counts, float fineness) : counts_(counts), fineness_(fineness) {}
  explicit GivenAnswers(const TrackRequest& request)
      : GivenAnswers(PlaneCounts{request.planes, request.points}, request.fineness) {}

  // Throws RunError for a count below 2: a given count cannot be asked again.
  PlaneCounts planeCounts() override;
  float fineness() override { return fineness_; }
  void waitForEnter(std::string_view) override {}

 private:
  PlaneCounts counts_;
  float fineness_;
};

// The pause: `message` as one console line, then Enter.
void pause(Window& window, TrackQuestions& questions, std::string_view message);

}  // namespace korv
