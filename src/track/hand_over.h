// The last step of track formation: the wall to the optics, then the track appearance.
#pragma once

#include "track/track_formation.h"
#include "window/platform.h"

namespace korv {

// Saves the track picture as TRACK_PROFILE (written while the coordinate files are closed
// and the M = (L - 1) K wall cells traced into BE.DAT, complete before the pause), waits
// for Enter and shows the track from above.
void handOver(Platform& platform, TrackFormation& tf);

}  // namespace korv
