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

// True when the ray's crossing (Xs, Ys) of the surface plane lies in the opening: for the
// first segment k of ring 1 (k = 1..P-1, the half with y >= 0) with X(k) > Xs >= X(k + 1),
// |Ys| < |Y(k + 1)|.
bool leavesThroughOpening(const WallPointSet& points, double Xs, double Ys);

// Follows the vertical ray of cell i (1..M) through the wall into the pit, then out through
// the opening, or across the pit into the far wall and out through the top surface. Total
// reflection at the wall or at the surface gives 0, and so does a ray with no cell to hit.
CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points);

}  // namespace korv
