// The pits of many tracks, each distinct (energy, angle) traced once.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "imaging/pit_trace.h"

namespace korv {

// Tracks are grouped by energy and angle on a grid of these steps; each group's pit is
// traced once at the grid's node and then stretched to each track's own axes.
struct PitGrid {
  double energyStepMeV = 0.25;
  double angleStepDeg = 2.5;
};

// A node of the grid: energy and angle in steps.
using PitKey = std::pair<std::int64_t, std::int64_t>;

class PitTable {
 public:
  PitTable(Conditions conditions, PitGrid grid, double umPerTexel);

  // The node a track of this energy and angle takes.
  PitKey keyOf(double energy, double angleDeg) const;
  // The energy [MeV] and angle [deg] of a node (the angle at most 90).
  std::pair<float, double> nodeOf(const PitKey& key) const;

  // Traces the pits of the nodes not yet in the table on `threads` threads (0: all cores).
  void trace(const std::vector<PitKey>& keys, int threads);

  // The pit of a traced node.
  const Pit& at(const PitKey& key) const;
  std::size_t size() const { return pits_.size(); }
  const Conditions& conditions() const { return conditions_; }

 private:
  Conditions conditions_;
  PitGrid grid_;
  double umPerTexel_;
  std::map<PitKey, Pit> pits_;
};

}  // namespace korv
