// The three-dimensional points of the etched wall, handed from track formation to the optics.
#pragma once

#include <vector>

namespace korv {

// N points in rings of K = 2P - 2, ring 1 in the post-etched surface (Z = 0), deeper rings
// after it. Within a ring positions 1..P have Y >= 0 in order of decreasing X; positions
// P+1..2P-2 repeat positions P-1..2 with Y negated (counter-clockwise seen from above).
// X runs along the surface in the plane of incidence from where the path crosses the
// post-etched surface, positive towards the side the particle came from [um].
// Arrays are indexed from 1 as the points are numbered; element 0 is unused.
struct WallPointSet {
  int N = 0;
  int pointsPerIntersection = 0;  // P
  std::vector<double> X, Y, Z;    // size N + 1
};

}  // namespace korv
