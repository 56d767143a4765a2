// The points of a walk that adds the same step again and again, replayed exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace korv {

// Point k of the walk start, start + step, ... in which each point is the previous one
// plus `step` in double precision. The rounding of every addition stays in the sum, so the
// points are not start + k step; a search that jumps to point k replays the additions from
// the nearest stored checkpoint (one every kStride points), which costs at most kStride
// additions and no evaluation of the quantity being searched.
class AccumulatedGrid {
 public:
  static constexpr std::int64_t kStride = 1024;

  AccumulatedGrid(double start, double step) : step_(step) { checkpoints_.push_back(start); }

  double at(std::int64_t k) {
    const auto block = static_cast<std::size_t>(k / kStride);
    while (checkpoints_.size() <= block) {
      double x = checkpoints_.back();
      for (std::int64_t j = 0; j < kStride; ++j) x += step_;
      checkpoints_.push_back(x);
    }
    double x = checkpoints_[block];
    for (std::int64_t j = 0; j < k % kStride; ++j) x += step_;
    return x;
  }

 private:
  double step_;
  std::vector<double> checkpoints_;  // point 0, kStride, 2 kStride, ...
};

}  // namespace korv
