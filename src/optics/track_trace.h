// The ray of one wall cell through the track.
#pragma once

#include <vector>

#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

struct CellTrace {
  bool traced = false;     // false: the cell faces downward or has no normal; no record
  double brightness = 0;   // fraction of the vertical light that leaves above the detector
};

// Follows the vertical ray of cell i (1..M) through the wall into the pit, then out through
// the opening, or across the pit into the far wall and out through the top surface. Total
// reflection at the wall or at the surface gives 0, and so does a ray with no cell to hit.
CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points);

}  // namespace korv
