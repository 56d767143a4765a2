// The last step of track formation: the wall to the optics, then the track appearance.
#pragma once

#include "track/track_formation.h"
#include "window/platform.h"

namespace korv {

// Saves the track picture as TRACK_PROFILE, closes the coordinate files, traces the
// M = (L - 1) K wall cells (BE.DAT), waits for Enter and shows the track from above.
void handOver(Platform& platform, TrackFormation& tf);

}  // namespace korv
