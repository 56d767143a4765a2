// The ray of one wall cell through the track.
#pragma once

#include <exception>
#include <vector>

#include "optics/target_search.h"
#include "optics/wall_cells.h"
#include "console/platform.h"
#include "track/wall_point_set.h"

namespace korv {

struct CellTrace {
  bool traced = false;     // false: the cell faces downward or has no normal; no record
  double brightness = 0;   // fraction of the vertical light that leaves above the detector
};

// A trace as traceCells leaves it, with what made the ray fail.
struct TracedCell {
  CellTrace trace;
  std::exception_ptr error;  // the ray ended the run
  int raised = 0;            // floating-point exceptions raised by the ray
};

// True when the ray's crossing (Xs, Ys) of the surface plane lies in the opening: for the
// first segment k of ring 1 (k = 1..P-1, the half with y >= 0) with X(k) > Xs >= X(k + 1),
// |Ys| < |Y(k + 1)|.
bool leavesThroughOpening(const WallPointSet& points, double Xs, double Ys);

// Follows the vertical ray of cell i (1..M) through the wall into the pit, then out through
// the opening, or across the pit into the far wall and out through the top surface. Total
// reflection at the wall or at the surface gives 0, and so does a ray with no cell to hit.
// `blocks` null: the literal target search (findTargetCellReference); else findTargetCell.
CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points,
                    const TargetBlocks* blocks = nullptr);

// Every cell's ray, on scope.threads threads (0: all cores; literal: the calling thread
// and the literal search). A thread stops at its first failing cell; the traces of all
// cells below the first failure are complete.
std::vector<TracedCell> traceCells(const std::vector<WallCell>& cells, const WallPointSet& points,
                                  const RunScope& scope);

// The first cell whose ray failed, 0 when none did.
int firstFailure(const std::vector<TracedCell>& traces);

// Ends the run as the failing cell i would on one thread: its error, or the RunError of its
// floating-point exceptions naming the cell.
[[noreturn]] void endAtFailure(const TracedCell& traced, int i);

}  // namespace korv
