// Test support for the optics and the appearance: hand-made walls (the platform is the shared
// RunFixture, the comparison the shared isClose).
#pragma once

#include <cmath>
#include <vector>

#include "model/constants.h"
#include "support/is_close.h"
#include "support/run_fixture.h"
#include "track/wall_point_set.h"

namespace korv::testing {

// One horizontal ring: centre (cx, 0) at depth z, half axes a along x and b along y, P points
// on the half with y >= 0 from the largest x down, then P - 2 points mirrored to y < 0.
inline void appendRing(WallPointSet& set, double cx, double a, double b, double z) {
  const int P = set.pointsPerIntersection;
  std::vector<double> x(P + 1), y(P + 1);
  for (int k = 1; k <= P; ++k) {
    const double phi = kPi * (k - 1) / (P - 1);
    x[k] = cx + a * std::cos(phi);
    y[k] = k == P ? 0.0 : b * std::sin(phi);
  }
  for (int k = 1; k <= P; ++k) {
    set.X.push_back(x[k]);
    set.Y.push_back(y[k]);
    set.Z.push_back(z);
  }
  for (int k = P - 1; k >= 2; --k) {
    set.X.push_back(x[k]);
    set.Y.push_back(-y[k]);
    set.Z.push_back(z);
  }
  set.N += 2 * P - 2;
}

inline WallPointSet emptyWall(int P) {
  WallPointSet set;
  set.pointsPerIntersection = P;
  set.X = {0.0};
  set.Y = {0.0};
  set.Z = {0.0};
  return set;
}

// A cone: `rings` circles from radius R at the surface down to the tip, `depth` deep.
inline WallPointSet cone(int P, int rings, double R, double depth) {
  WallPointSet set = emptyWall(P);
  for (int j = 1; j <= rings; ++j) {
    const double t = static_cast<double>(j - 1) / (rings - 1);
    appendRing(set, 0.0, R * (1.0 - t), R * (1.0 - t), -depth * t);
  }
  return set;
}

// An oblique track as track formation builds it: an elliptical opening, rings that shrink
// and move towards -x with depth, steep below and rounded near the tip, the deepest ring
// collapsed onto one point.
inline WallPointSet obliqueTrack(int P, int rings) {
  WallPointSet set = emptyWall(P);
  for (int j = 1; j <= rings; ++j) {
    const double t = static_cast<double>(j - 1) / (rings - 1);
    const double shrink = std::sqrt(1.0 - t * t);
    appendRing(set, -4.0 * t, 6.0 * shrink, 4.5 * shrink, -9.0 * t);
  }
  return set;
}

}  // namespace korv::testing
