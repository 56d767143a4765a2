// The wall cells of the track: corners, normal and centre of every cell between two rings.
#pragma once

#include <vector>

#include "optics/vec3.h"
#include "track/ring_layout.h"
#include "track/wall_point_set.h"

namespace korv {

// Cell c = (j - 1) K + k joins positions k and k + 1 (1 after K) of rings j and j + 1.
struct WallCell {
  Vec3 p1, p2, p3, p4;     // point (j, k), (j, k + 1), (j + 1, k), (j + 1, k + 1) [um]
  bool hasNormal = false;  // false for a cell collapsed to a line or a point
  Vec3 normal;             // unit normal, from the polymer into the pit
  Vec3 centre;             // mean of the corners [um]
  double brightness = 0;   // fraction of the light through the cell, 0..1
};

// Builds cells 1..M ring by ring from the surface down, on `threads` threads (the same
// cells on any number). Element 0 is unused so that the cell numbers are the indices.
std::vector<WallCell> buildWallCells(const WallPointSet& points, const RingLayout& layout, int threads = 1);

}  // namespace korv
