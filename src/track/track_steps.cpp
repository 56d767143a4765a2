// The steps of track formation that have a reference form and a fast one, and the choice between them.
#include "track/track_steps.h"

#include "track/arrival_times.h"
#include "track/deepest_plane.h"
#include "track/points_3d_file.h"

namespace korv {

// Fills tables of function pointers so that callers such as growWall run a step without testing
// its form. The reference table wraps some steps in lambdas that drop the scope or thread argument
// their plain forms do not take, and trackSteps picks the table from the scope.
TrackSteps referenceTrackSteps() {
  TrackSteps steps;
  steps.etchedLength = etchedLengthReference;
  steps.arrivalTimes = [](const RunParameters& params, const std::vector<double>& pathPos, int count,
                          const RunScope&) { return arrivalTimesReference(params, pathPos, count); };
  steps.deepestPlane = deepestPlaneReference;
  steps.wallRadius = [](const WallRadiusTable& table, double x) {
    return wallRadiusReference(*table.wall, table.N, x);
  };
  steps.write3DPoints = [](TrackFormation& tf, int) { write3DPointsReference(tf); };
  steps.scope.literal = true;  // one thread
  return steps;
}

TrackSteps fastTrackSteps(const RunScope& scope) {
  TrackSteps steps;
  steps.etchedLength = etchedLength;
  steps.arrivalTimes = arrivalTimes;
  steps.deepestPlane = deepestPlane;
  steps.wallRadius = wallRadius;
  steps.write3DPoints = write3DPoints;
  steps.scope = scope;
  return steps;
}

TrackSteps trackSteps(const RunScope& scope) {
  if (scope.literal) {
    TrackSteps steps = referenceTrackSteps();
    // Replaces the bare literal scope set above, so the caller's other settings survive.
    steps.scope = scope;
    return steps;
  }
  TrackSteps steps = fastTrackSteps(scope);
  if (scope.sampledTimes) {
    // Only these two steps change; the others stay fast, and a literal run never gets here.
    steps.etchedLength = etchedLengthCrossing;
    steps.arrivalTimes = arrivalTimesSampled;
  }
  return steps;
}

}  // namespace korv
