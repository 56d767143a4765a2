// The deepest horizontal plane that still cuts the wall: the step-by-step walk and its search.
#include "track/deepest_plane.h"

#include <cmath>
#include <cstdint>

#include "track/accumulated_grid.h"
#include "track/walk_step.h"

namespace korv {
namespace {

// Offset step of the deepest-plane walk: the single-precision 0.0001, added in double.
constexpr double kDeepestPlaneStep = static_cast<double>(0.0001f);  // [um]
constexpr const char* kDeepestPlaneWalk = "the search for the deepest plane";

// True when some wall point 1..N lies beyond the line of offset c: the line taken in
// single precision, the wall in double.
bool partBeyond(const TrackFormation& tf, double c) {
  const WallProfile& w = tf.wall;
  const double tanTheta = std::tan(tf.theta);
  for (int i = 1; i <= tf.growth.N; ++i) {
    if (w.wallY[i] > static_cast<float>(w.wallX[i] * (-tanTheta) + c)) return true;
  }
  return false;
}

double extentFromOffset(const TrackFormation& tf, double c) {
  const double h = tf.removedLayer;
  const float e = static_cast<float>(c * std::cos(tf.theta) - h);  // depth below the post-etched surface
  return (h + e) / std::sin(tf.theta) - h / std::sin(tf.theta);
}

}  // namespace

double deepestPlaneReference(const TrackFormation& tf) {
  double c = tf.removedLayer / std::cos(tf.theta);
  while (partBeyond(tf, c)) c = stepWalk(c, kDeepestPlaneStep, kDeepestPlaneWalk);
  c -= kDeepestPlaneStep;
  return extentFromOffset(tf, c);
}

// Why the search stops where the walk stops.
//
// The walk's offsets are the accumulated sums c_m = c_0 + step + ... + step (m additions
// in double), which AccumulatedGrid replays exactly, so offset m of the search is offset m
// of the walk. As c grows, each rounded line value float(-tan(theta) x_i + c) can only
// grow (rounding to single is monotone), so a point that is not beyond the line at c_m is
// not beyond it at any later offset: partBeyond is true for m below some m* and false from
// m* on. The walk stops at m*; galloping out from 0 (1, 2, 4, ... steps) brackets m*
// between an offset with part of the wall beyond it and one without, and halving narrows
// the bracket to m* itself. Both then take one step back and the same extentFromOffset.
double deepestPlane(const TrackFormation& tf) {
  AccumulatedGrid offsets(tf.removedLayer / std::cos(tf.theta), kDeepestPlaneStep, kDeepestPlaneWalk);
  std::int64_t lo = -1;  // the last offset known to have part of the wall beyond it
  std::int64_t hi = 0;   // an offset known to have none
  for (std::int64_t step = 1; partBeyond(tf, offsets.at(hi)); step *= 2) {
    lo = hi;
    hi += step;
  }
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (partBeyond(tf, offsets.at(mid)) ? lo : hi) = mid;
  }
  return extentFromOffset(tf, offsets.at(hi) - kDeepestPlaneStep);
}

}  // namespace korv
