// The forward model tabulated over energy x angle for one set of etching conditions, and
// the smooth surrogate of it that the inversion searches and refines on.
#pragma once

#include <vector>

#include "inversion/forward_track.h"
#include "inversion/interpolation_bound.h"
#include "io/progress.h"

namespace korv {

constexpr double kTableEnergyStep = 0.1;  // [MeV]
constexpr double kTableAngleStep = 1.0;   // [deg]

// Equally spaced nodes from `first` to `last` (both included).
struct TableAxis {
  double first = 0;
  double last = 0;
  int count = 1;

  double step() const { return count > 1 ? (last - first) / (count - 1) : 0; }
  double at(int i) const { return i == count - 1 ? last : first + i * step(); }
};

// An axis from lo to hi with nodes no further apart than `step`.
TableAxis tableAxis(double lo, double hi, double step);

struct ForwardTable {
  TableAxis energy;  // [MeV]
  TableAxis angle;   // [deg]
  std::vector<TrackAxes> nodes;  // energy-major: nodes[i * angle.count + j]
  // Cells where the interpolation cannot follow the model (the edge of development, a kink
  // of the axes), tabulated again on finer grids of their own: refined[k] spans the cell
  // refinedCells[k] = i * (angle.count - 1) + j, between nodes i, i + 1 and j, j + 1.
  std::vector<int> refinedCells;
  std::vector<ForwardTable> refined;

  const TrackAxes& node(int i, int j) const { return nodes[static_cast<size_t>(i * angle.count + j)]; }
};

// Finer grids of a refined cell: its energy and angle steps divided by these. At the edge
// of development the opening grows from nothing to microns within a degree.
constexpr int kRefinedEnergySteps = 2;
constexpr int kRefinedAngleSteps = 4;
constexpr int kEdgeAngleSteps = 10;
// A node whose cubic prediction from its four neighbours on a line misses it by more than
// this [um] (1.5 times the default sigma of an axis) marks a kink: its cells are refined.
constexpr double kKinkTolerance = 0.15;

// Runs the forward model at every node on `threads` threads (0: all cores), then at the
// nodes of the refined cells; `progress` hears of the nodes done (stages "forward table"
// and "finer nodes").
ForwardTable buildForwardTable(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle,
                               int threads = 0, const ProgressSink& progress = {});

// The cells (i * (angle.count - 1) + j, rising) that need finer nodes: those with developed
// and undeveloped corners and the next along the angle (edge cells, 2), and those around a
// node that its neighbours do not predict (1).
struct CellsToRefine {
  std::vector<int> cells;
  std::vector<char> kinds;  // 2 at the edge, 1 at a kink
};
CellsToRefine cellsToRefine(const ForwardTable& table);

// Axes interpolated between the nodes by Catmull-Rom cubics in energy and angle (a node
// missing at the table's edge, or not usable, reflected through its neighbour). Nodes where no track develops take
// values extrapolated along the angle (or energy) from the two nearest developed nodes, so
// the surrogate runs smoothly a little past the edge of development; `usable` is false
// where no value could be given.
// In a refined cell the surrogate of its own finer grid gives the value.
struct Surrogate {
  explicit Surrogate(const ForwardTable& table);

  struct Value {
    bool usable = false;
    double major = 0, minor = 0, depth = 0;  // [um]
  };
  Value at(double energy, double angleDeg) const;
  // The surrogate of cell (i, j)'s finer grid, or null where the cell is not refined.
  const Surrogate* refinedAt(int i, int j) const;
  // How far `at` may lie from the forward model in the cell holding (energy, angle).
  InterpolationBound boundAt(double energy, double angleDeg) const;

  const ForwardTable& table;
  std::vector<Value> filled;  // per node, as nodes
  std::vector<Surrogate> refined;  // per refined cell, as table.refined
  std::vector<int> refinedIndex;   // per cell: its place in `refined`, or -1
  std::vector<InterpolationBound> bounds;  // per cell of the coarse grid
  // Per cell, the least and largest corner values of the axes and depth (major, minor,
  // depth), or `known` false where a corner has no value or none developed.
  struct CellRange {
    bool known = false;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  };
  std::vector<CellRange> cellRanges;
};

}  // namespace korv
