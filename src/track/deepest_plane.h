// The deepest horizontal plane that still cuts the wall: the step-by-step walk and its search.
#pragma once

#include "track/track_formation.h"

namespace korv {

// The path length below the post-etched surface crossing down to the deepest plane [um]:
// the plane's offset c along the +y wall's frame starts at removedLayer / cos(theta) and
// grows in steps of 0.0001 um (single precision, added in double) while some +y wall point
// 1..N lies beyond the line y = -tan(theta) x + c (the line in single precision); the
// plane is the last offset that had such a point. Oblique incidence.
//
// The reference takes every step and tests all N points at each.
double deepestPlaneReference(const TrackFormation& tf);

// The same extent, bit for bit, from a galloping search and halving over the same offsets.
double deepestPlane(const TrackFormation& tf);

}  // namespace korv
