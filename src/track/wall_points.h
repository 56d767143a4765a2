// The wall sampled on horizontal planes: the counts, the plane points and the rings.
#pragma once

#include "model/run_parameters.h"
#include "track/track_formation.h"
#include "console/platform.h"

namespace korv {

// The two count questions; a count below 2 is asked again after the line
// "AT LEAST 2, PLEASE". Then allocateWallPoints.
void askPlaneCounts(Platform& platform, TrackFormation& tf);

// Sizes the plane table and the WallPointSet for planeCount rings of 2P - 2 points. Counts
// with more than kMaxPlanePoints plane points throw RunError before anything is allocated.
void allocateWallPoints(TrackFormation& tf);

// The wall radius [um] at path position x, linear between the wall points around it
// (oblique incidence). Before point 2 the first stretch is extended; two points on one
// spot give the later point's radius.
double wallRadiusAt(const WallProfile& wall, int N, double x);

// The same radius, given j, the first wall point (searched from 1, at most N) whose wallX
// exceeds x.
double wallRadiusFrom(const WallProfile& wall, int j, double x);

// The path length below the post-etched surface crossing down to the deepest plane found
// by walking the plane's offset in steps of 0.0001 um until no +y wall point lies beyond.
// The literal form takes every step and tests all N points at each; the other halves the
// same sequence of offsets and gives the same extent.
double deepestPlaneExtentLiteral(const TrackFormation& tf);
double deepestPlaneExtent(const TrackFormation& tf);

// Cuts the wall with the planes and fills the plane table; at perpendicular incidence it
// also writes the circle of plane 1 to Contour.dat.
void buildWallPoints(const RunParameters& params, TrackFormation& tf, const RunScope& scope = {});

// The plane table into the rings of the WallPointSet (positions P+1..2P-2 mirror P-1..2).
void assembleRings(TrackFormation& tf);

}  // namespace korv
