// The ray of one wall cell through the track.
#pragma once

#include <vector>

#include "optics/cell_trace.h"
#include "optics/optics_steps.h"
#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

// True when the ray's crossing (Xs, Ys) of the surface plane lies in the opening: for the
// first segment k of ring 1 (k = 1..P-1, the half with y >= 0) with X(k) > Xs >= X(k + 1),
// |Ys| < |Y(k + 1)|.
bool leavesThroughOpening(const WallPointSet& points, double Xs, double Ys);

// Follows the vertical ray of cell i (1..M) through the wall into the pit, then out through
// the opening, or across the pit into the far wall (the cell `findTarget` gives) and out
// through the top surface. Total reflection at the wall or at the surface gives 0, and so
// does a ray with no cell to hit.
CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points,
                    const TargetSearch& findTarget);
// The same with the reference target search.
CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points);

// Every cell's ray with the target search of `steps`, on the threads of steps.scope (0: all
// cores; literal: the calling thread). A thread stops at its first failing cell; the
// traces of all cells below the first failure are complete.
std::vector<TracedCell> traceCells(const std::vector<WallCell>& cells, const WallPointSet& points,
                                  const OpticsSteps& steps);

// The first cell whose ray failed, 0 when none did.
int firstFailure(const std::vector<TracedCell>& traces);

// Ends the run as the failing cell i would on one thread: its error, or the RunError of its
// floating-point exceptions naming the cell.
[[noreturn]] void endAtFailure(const TracedCell& traced, int i);

}  // namespace korv
