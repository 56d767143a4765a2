// Track formation: from the run parameters to the wall, the picture, the files and the optics.
#pragma once

#include "driver/run_parameters.h"
#include "window/platform.h"

namespace korv {

// Runs track formation once. `removedLayer` and `etchTime` (and params.particleRange) may
// be lowered in place when the track starts below the surface. Outputs: the axes [um], the
// development flag (1 developed, -1 none), the depth [um] and the scale-bar length [um];
// an early return leaves the outputs not yet reached as they were.
void Detnik9(Platform& platform, RunParameters& params, float& energy, double& removedLayer,
             double& etchTime, double& theta, float& majorAxis, float& minorAxis,
             int& developmentFlag, float& depth, int& scaleBar);

}  // namespace korv
