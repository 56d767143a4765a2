// Growth of the track wall: admission, start point, etched length, sampling and the wall.
#pragma once

#include "console/platform.h"
#include "model/run_parameters.h"
#include "track/track_formation.h"
#include "track/track_questions.h"
#include "track/track_steps.h"

namespace korv {

// The largest V over residual ranges 0, 0.01, ... 10 um (single-precision steps) and the
// first residual range where it is met.
void scanPeakRatio(const RunParameters& params, WallGrowth& growth);

// criticalAngle = arcsin(1 / peakRatio) in single precision; true when theta reaches it and
// the energy is at least 0.1 MeV.
bool admitTrack(WallGrowth& growth, float energy, double theta);

// timeToEnd [h], the etching time along the whole range, without a console line.
void computeTimeToEnd(const RunParameters& params, WallGrowth& growth);
// computeTimeToEnd and the free-format line " TIMEC" with its value.
void reportTimeToEnd(Platform& platform, const RunParameters& params, WallGrowth& growth);

enum class TrackStart {
  kOnSurface,      // the etchant enters at the initial surface
  kBelowSurface,   // the track starts deeper: range, removed layer and etching time lowered
  kNoTrack,        // V sin(theta) never reaches 1 along the range
  kNoDevelopment,  // the start point is not above the post-etched surface (after the pause)
};

// Where along the path V sin(theta) first reaches 1. Below the surface it lowers
// params.particleRange, tf.removedLayer and tf.etchTime and recomputes timeToEnd; a start
// below the post-etched surface pauses through `questions`.
TrackStart findTrackStart(Platform& platform, TrackQuestions& questions, RunParameters& params,
                          TrackFormation& tf);

// The last point of the 0.001 um grid that the etchant reaches within the etching time, or
// the whole range when it gets there (overEtched), with the etched-length step of `steps`.
void findEtchedLength(const RunParameters& params, TrackFormation& tf, const TrackSteps& steps = fastTrackSteps());

// pointStep from the fineness asked through `questions`: 1, 2 or 3; anything else the
// finest, after the line "PLOT THE FINEST GRAPH".
void takeFineness(Window& window, TrackQuestions& questions, TrackFormation& tf);

// Path points and their residual ranges, and the line " PROGRAM CALCULATES ... POINTS".
// Returns false, after the line "THE ETCHED LENGTH IS TOO SHORT FOR THIS FINENESS", when
// the etched length gives no interval at this step. Throws RunError when the wall would
// have more than kMaxPoints points.
[[nodiscard]] bool samplePath(Platform& platform, const RunParameters& params, TrackFormation& tf);

// The envelope of the etched circles along the path, closed by a ten-point arc when the
// path was sampled finely at its end, with the arrival times of `steps`.
void growWall(const RunParameters& params, TrackFormation& tf, const TrackSteps& steps = fastTrackSteps());

}  // namespace korv
