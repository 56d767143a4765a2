// The cut of the wall by the post-etched surface: kept profile, axes, depth and opening.
#pragma once

#include "console/platform.h"
#include "track/track_formation.h"

namespace korv {

// Finds where the walls cross the post-etched surface, replaces the crossing wall points
// by the crossings and fills the kept profile (track frame). Returns false, after a console
// line of its own, when the +y wall never gets below the surface, or when the -y wall never
// crosses it while the last wall point still lies below it (the profile cannot be closed).
[[nodiscard]] bool cutProfile(Platform& platform, TrackFormation& tf);

// The distance between the two crossings, in single precision.
void measureMajorAxis(TrackFormation& tf);

// profileExtent, the largest profileX of the kept profile: the scale of the picture. It is
// measured before the plot window is set up, which needs it.
void measureProfileExtent(TrackFormation& tf);

// The kept profile in the surface frame, centred horizontally, heights from the first kept
// point; the depth and its line "TRACK DEPTH (um) ".
void toSurfaceFrame(Platform& platform, TrackFormation& tf);

// The opening on the post-etched surface (oblique incidence): positions along the surface
// and half widths of the points firstKept to lastKept, halfMinor, and the centring.
void buildOutline(TrackFormation& tf);

}  // namespace korv
