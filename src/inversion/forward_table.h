// The forward model tabulated over energy x angle for one set of etching conditions, and
// the smooth surrogate of it that the inversion searches and refines on.
#pragma once

#include <vector>

#include "inversion/forward_track.h"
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

  const TrackAxes& node(int i, int j) const { return nodes[static_cast<size_t>(i * angle.count + j)]; }
};

// Runs the forward model at every node on `threads` threads (0: all cores); `progress`
// hears of the nodes done.
ForwardTable buildForwardTable(const Conditions& conditions, const TableAxis& energy, const TableAxis& angle,
                               int threads = 0, const ProgressSink& progress = {});

// Axes interpolated between the nodes by Catmull-Rom cubics in energy and angle (a node
// missing at the table's edge, or not usable, reflected through its neighbour). Nodes where no track develops take
// values extrapolated along the angle (or energy) from the two nearest developed nodes, so
// the surrogate runs smoothly a little past the edge of development; `usable` is false
// where no value could be given.
struct Surrogate {
  explicit Surrogate(const ForwardTable& table);

  struct Value {
    bool usable = false;
    double major = 0, minor = 0, depth = 0;  // [um]
  };
  Value at(double energy, double angleDeg) const;

  const ForwardTable& table;
  std::vector<Value> filled;  // per node, as nodes
};

}  // namespace korv
