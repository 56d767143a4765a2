// The target search of the rays that cross the pit, without an arc cosine per candidate.
#pragma once

#include <vector>

#include "optics/vec3.h"
#include "optics/wall_cells.h"

namespace korv {

// Bounding spheres of the cell centres in consecutive blocks of cell numbers, so that a
// search can pass over a block none of whose centres can lie nearer the ray's direction
// than the best candidate found so far.
struct TargetBlocks {
  static constexpr int kCellsPerBlock = 32;
  std::vector<Vec3> centre;     // block b holds cells b * kCellsPerBlock + 1 ...
  std::vector<double> radius;   // [um], slightly enlarged to cover rounding
};

TargetBlocks buildTargetBlocks(const std::vector<WallCell>& cells);

// The cell that findTargetCellReference(cells, i, T) returns, ties included: candidates are
// compared by the cosine of their angle to T, and the arc cosine is taken only where the
// cosine beats or nearly equals the best so far, to settle the comparison exactly as the
// arc cosines do.
int findTargetCell(const std::vector<WallCell>& cells, const TargetBlocks& blocks, int i,
                   const Vec3& T);

}  // namespace korv
