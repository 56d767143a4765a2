// How far the table's interpolated axes may lie from the forward model inside each cell,
// judged from the nodes alone.
#pragma once

#include <limits>
#include <vector>

#include "inversion/forward_track.h"

namespace korv {

struct ForwardTable;

// The largest difference [um] the interpolation may make in a cell, per quantity;
// infinite where the nodes cannot tell (a refined cell, a cell at the table's edge or
// near the edge of development).
struct InterpolationBound {
  static constexpr double kUnknown = std::numeric_limits<double>::infinity();
  double major = kUnknown, minor = kUnknown, depth = kUnknown;
};

// The cubic across a cell (Catmull-Rom) reproduces a quadratic and misses a smooth curve by
// about 1.6 percent of its third difference and 0.3 percent of its fourth; at a kink
// between two nodes it misses by about 0.19 of the slope's jump times the step, which the
// fourth differences there show as 0.5 of it. The forward model also has a grain of its own
// (the etched length found on a 0.001 um grid, the wall sampled at fixed spacings, the
// outline at its wall points), which shows as fourth differences too. Compared with the
// model at 14 000 points over seven sets of etching conditions (laws 1 to 5 and the second
// material, 4 to 7 h), the miss stayed below this bound everywhere, at most 0.96 of it.
constexpr double kCurvatureShare = 0.05;
constexpr double kRoughnessShare = 0.4;
constexpr double kModelGrain = 0.002;  // [um]

// Per cell of the coarse grid (i * (angle.count - 1) + j), from its 4 x 4 nodes.
std::vector<InterpolationBound> interpolationBounds(const ForwardTable& table);

}  // namespace korv
