// The wall radius at a position along the path: a scan from the first wall point, and a halving search.
#pragma once

#include <vector>

#include "track/track_formation.h"

namespace korv {

// The +y wall radius [um] at path position x (oblique incidence), linear between j - 1
// and j, j being the first wall point (searched from 1, at most N) whose wallX exceeds x.
// When j is point 1 the first stretch (points 1 and 2) is extended; two points on one spot
// give the later point's radius.
//
// The reference scans the wall points from point 1 for every position.
double wallRadiusReference(const WallProfile& wall, int N, double x);

// What the fast form looks the wall up in: the wall and the running largest wallX of
// points 1..N-1, built once per wall.
struct WallRadiusTable {
  const WallProfile* wall = nullptr;
  int N = 0;
  std::vector<double> runningLargest;  // element j: the largest wallX of points 1..j
};
WallRadiusTable wallRadiusTable(const WallProfile& wall, int N);

// The same radius, bit for bit, with j found by halving over the running largest wallX.
double wallRadius(const WallRadiusTable& table, double x);

}  // namespace korv
