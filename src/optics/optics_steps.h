// The steps of the optics that have a reference form and a fast one, and the choice between them.
#pragma once

#include <functional>
#include <vector>

#include "console/platform.h"
#include "io/output_file.h"
#include "optics/brightness_writer.h"
#include "optics/cell_trace.h"
#include "optics/vec3.h"
#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

// The target search of one run's cells: the cell that the ray of cell i in direction T is
// taken to hit (findTargetCellReference's contract).
using TargetSearch = std::function<int(int i, const Vec3& T)>;

// The target search and the writing of BE.DAT each have a reference form, the step as
// written out, one value at a time in the calling thread (what --literal runs), and a
// fast form beside it in the step's own file (target_cell, brightness_writer) that gives
// the same result. A run chooses once, when the optics start; the steps never test which.
struct OpticsSteps {
  // Prepares the search over `cells`, which must outlive it, on the threads of `scope`.
  TargetSearch (*targetSearch)(const std::vector<WallCell>& cells, const RunScope& scope);
  void (*writeBrightness)(OutputFile& file, const WallPointSet& points, std::vector<WallCell>& cells,
                          const std::vector<TracedCell>& traces, int lastGood, const RunScope& scope,
                          OpticsSummary& summary);
  RunScope scope;  // the threads of the fast forms
};

OpticsSteps referenceOpticsSteps();
OpticsSteps fastOpticsSteps(const RunScope& scope = {});
// The reference forms for a literal run, the fast ones otherwise.
OpticsSteps opticsSteps(const RunScope& scope);

}  // namespace korv
