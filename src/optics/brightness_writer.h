// BE.DAT's records of the traced cells: each formatted on its own, or in blocks of rings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/platform.h"
#include "io/output_file.h"
#include "optics/brightness_records.h"
#include "optics/cell_trace.h"
#include "optics/wall_cells.h"
#include "track/wall_point_set.h"

namespace korv {

// What the optics traced: the records written to BE.DAT and the sum of their brightness.
struct OpticsSummary {
  int records = 0;
  double brightnessSum = 0;
  std::shared_ptr<const WrittenBrightness> written;  // BE.DAT as written (the fast form only)
  std::string overflowNotice;  // BE.DAT's fields that did not fit (see overflowNotice), or empty
};

// The records of the traced cells 1..lastGood in cell order into `file`, each cell's
// brightness kept in the cell; `summary` receives their count and brightness sum. A value
// that cannot be written ends the run (RunError) with the records before it in the file.
//
// The reference formats each record on its own and writes it at once.
void writeBrightnessRecordsReference(OutputFile& file, std::vector<WallCell>& cells,
                                     const std::vector<TracedCell>& traces, int lastGood, OpticsSummary& summary);

// The same file, formatted in blocks of whole rings on the run's threads, each wall point's
// corner fields formatted once; `summary.written` keeps the text and what reading it gives.
void writeBrightnessRecords(OutputFile& file, const WallPointSet& points, std::vector<WallCell>& cells,
                            const std::vector<TracedCell>& traces, int lastGood, const RunScope& scope,
                            OpticsSummary& summary);

}  // namespace korv
