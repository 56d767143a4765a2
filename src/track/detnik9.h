// Track formation: from the run parameters to the wall, the picture, the files and the optics.
#pragma once

#include "driver/run_parameters.h"
#include "window/platform.h"

namespace korv {

// What track formation found beyond its five results, for scripted runs and sweeps.
struct TrackSummary {
  double tableRange = 0;        // range of the particle from the table [um]
  float criticalAngle = 0;      // arcsin(1 / peak V) [rad]
  double etchedLength = 0;      // path length the etchant reached, from the track's start [um]
  bool startsBelowSurface = false;
  int tracedCells = 0;          // records of BE.DAT (0 without the optics)
  double meanBrightness = 0;    // mean brightness of the traced cells
  const char* outcome = "";     // "developed", or why no track developed
};

// Runs track formation once. `removedLayer` and `etchTime` (and params.particleRange) may
// be lowered in place when the track starts below the surface. Outputs: the axes [um], the
// development flag (1 developed, -1 none), the depth [um] and the scale-bar length [um];
// an early return leaves the outputs not yet reached as they were.
void Detnik9(Platform& platform, RunParameters& params, float& energy, double& removedLayer,
             double& etchTime, double& theta, float& majorAxis, float& minorAxis,
             int& developmentFlag, float& depth, int& scaleBar, TrackSummary* summary = nullptr);

}  // namespace korv
