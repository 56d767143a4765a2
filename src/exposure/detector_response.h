// The detector's response to an alpha particle arriving at its face: the track the program's
// own forward model gives, read from the energy x angle table of the inversion.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "inversion/forward_table.h"
#include "inversion/forward_track.h"

namespace korv {

// Where the table's nodes disagree about development, the edge of development is found on
// each side of the cell where it changes (bisection with the forward model, to 1/128 of
// the node spacing), and the cell is split by the straight line through those crossings.
// A developed track takes the axes interpolated by the table's surrogate; where the
// surrogate has no value, or a cell's edge crosses it twice, the forward model runs at
// the point itself.
class DetectorResponse {
 public:
  // `table` is the forward table of `conditions` (see cachedForwardTable); the crossings
  // are found on `threads` threads (0: all cores) and kept in `cacheDir` beside the table
  // (none: an empty path).
  DetectorResponse(const Conditions& conditions, ForwardTable table, const std::filesystem::path& cacheDir,
                   int threads);

  // The track of an alpha particle of `energy` [MeV] at `angleDeg` from the surface.
  TrackAxes at(double energy, double angleDeg) const;

  // The largest major axis of the table's developed nodes [um].
  double largestMajorAxis() const;

  const ForwardTable& table() const { return *table_; }
  long directRunsAtStart() const { return directRuns_; }

 private:
  bool developedNode(int i, int j) const { return table_->node(i, j).developed; }
  TrackAxes direct(double energy, double angleDeg) const;
  bool developedInMixedCell(int i, int j, double u, double v, bool& decided) const;
  void findCrossings(int threads);
  void cachedCrossings(const std::filesystem::path& cacheDir, int threads);

  Conditions conditions_;
  std::unique_ptr<ForwardTable> table_;  // the surrogate holds a reference to it
  std::unique_ptr<Surrogate> surrogate_;
  // Where development changes between node (i, j) and (i, j + 1) [deg], and between (i, j)
  // and (i + 1, j) [MeV]; indexed as the nodes, NaN where it does not change.
  std::vector<double> angleCrossing_;
  std::vector<double> energyCrossing_;
  long directRuns_ = 0;
};

}  // namespace korv
