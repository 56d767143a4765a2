// Light through the etched track: one vertical ray per wall cell, brightness to BE.DAT.
#pragma once

#include "console/platform.h"
#include "optics/brightness_writer.h"
#include "track/wall_point_set.h"

namespace korv {

// Traces the cells of `points` (P >= 2) and writes BE.DAT in the working folder, one record
// per traced cell in cell order. `cellCount` receives M = (L - 1) K.
OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount);

}  // namespace korv
