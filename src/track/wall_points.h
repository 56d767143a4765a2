// The wall sampled on horizontal planes: the counts, the plane points and the rings.
#pragma once

#include "track/track_formation.h"
#include "track/track_questions.h"
#include "track/track_steps.h"

namespace korv {

// The two counts, asked through `questions`; then allocateWallPoints.
void takePlaneCounts(TrackQuestions& questions, TrackFormation& tf);

// Sizes the plane table and the WallPointSet for planeCount rings of 2P - 2 points. Counts
// with more than kMaxPlanePoints plane points throw RunError before anything is allocated.
void allocateWallPoints(TrackFormation& tf);

// Cuts the wall with the planes and fills the plane table, with the deepest-plane and
// wall-radius steps of `steps`; at perpendicular incidence it also writes the circle of
// plane 1 to Contour.dat.
void buildWallPoints(TrackFormation& tf, const TrackSteps& steps = fastTrackSteps());

// The plane table into the rings of the WallPointSet (positions P+1..2P-2 mirror P-1..2).
void assembleRings(TrackFormation& tf);

}  // namespace korv
