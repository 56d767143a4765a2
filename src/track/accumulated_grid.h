// The points of a walk that adds the same step again and again, replayed exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "track/walk_step.h"

namespace korv {

// Point k of the walk start, start + step, ... in which each point is the previous one
// plus `step` in double precision. The rounding of every addition stays in the sum, so the
// points are not start + k step; a search that jumps to point k replays the additions from
// the nearest stored checkpoint (one every kStride points), which costs at most kStride
// additions and no evaluation of the quantity being searched. A step that no longer changes
// the sum is a RunError naming `walk` (see stepWalk).
class AccumulatedGrid {
 public:
  static constexpr std::int64_t kStride = 1024;

  AccumulatedGrid(double start, double step, const char* walk) : step_(step), walk_(walk) {
    checkpoints_.push_back(start);
  }

  double at(std::int64_t k) {
    const auto block = static_cast<std::size_t>(k / kStride);
    while (checkpoints_.size() <= block) {
      double x = checkpoints_.back();
      for (std::int64_t j = 0; j < kStride; ++j) x = stepWalk(x, step_, walk_);
      checkpoints_.push_back(x);
    }
    double x = checkpoints_[block];
    for (std::int64_t j = 0; j < k % kStride; ++j) x = stepWalk(x, step_, walk_);
    return x;
  }

 private:
  double step_;
  const char* walk_;  // the walk's name for the message
  std::vector<double> checkpoints_;  // point 0, kStride, 2 kStride, ...
};

}  // namespace korv
