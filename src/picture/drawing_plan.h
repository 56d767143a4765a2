// How the recorded operations are drawn: which are hidden, which go as one path, and the
// rows of the device that each polygon can touch.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "picture/drawing.h"

namespace korv {

// Rows of device pixels from top to bottom, ends included as real coordinates.
struct DeviceRows {
  double top = -std::numeric_limits<double>::infinity();
  double bottom = std::numeric_limits<double>::infinity();
  bool meets(const DeviceRows& other) const { return top <= other.bottom && other.top <= bottom; }
};

struct DrawStep {
  enum class Kind {
    kOne,       // one operation as recorded
    kCells,     // a run of cells of one grey, one path
    kPolyline,  // solid lines of one colour end to end, one stroke
  };
  Kind kind = Kind::kOne;
  std::size_t begin = 0;  // the operations [begin, end)
  std::size_t end = 0;
};

struct DrawingPlan {
  std::size_t first = 0;  // the operations before it are hidden (a clear, a whole-area ground)
  // Steps whose every operation a later filled rectangle covers are left out.
  std::vector<DrawStep> steps;
  // Per operation: the rows its fill and outline can reach; all rows for what is neither a
  // polygon nor a line.
  std::vector<DeviceRows> reach;
  // Device pixels per user unit in which runs of cells are given (see drawCells).
  double cellPixelsPerUnit = 1;
  // Drawn for some rows only, a polyline keeps only its lines that can reach them (see
  // drawSteps); false: drawn whole, the reference.
  bool clipPolylines = true;
};

// Cells in a run drawn on an image: a rasteriser strokes short runs faster.
constexpr std::size_t kCellsPerRasterRun = 12;

// The fast drawing of `ops` on a surface of `options`' size. A run of cells holds at most
// `cellsPerRun` cells: shorter runs cost a rasteriser less, longer ones a vector file less.
// Without `withReach` every operation counts as reaching all rows. With `hideCovered`, a
// step is left out when each of its operations lies within the pixels that a later filled
// rectangle covers whole (without: the reference, every step drawn).
DrawingPlan planDrawing(const std::vector<DrawOp>& ops, const WindowOptions& options, std::size_t cellsPerRun,
                        bool withReach = true, bool hideCovered = true);

// The first operation that the literal drawing shows: the one after the last clear.
std::size_t firstAfterClear(const std::vector<DrawOp>& ops);

// Draws the steps of `plan` whose operations can reach `rows` (all rows by default); a run
// of cells is drawn whole when one of its cells can, a polyline (with clipPolylines) as its
// runs of lines that can, each a path of its own.
void drawPlan(cairo_t* cr, const std::vector<DrawOp>& ops, const DrawingPlan& plan, const DeviceRows& rows = {});

// Draws the steps [first, last) of `plan` as drawPlan draws them.
void drawSteps(cairo_t* cr, const std::vector<DrawOp>& ops, const DrawingPlan& plan, std::size_t first,
               std::size_t last, const DeviceRows& rows = {});

}  // namespace korv
