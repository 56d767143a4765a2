// How far the table's interpolated axes may lie from the forward model, from the nodes.
#include "inversion/interpolation_bound.h"

#include <algorithm>
#include <cmath>

#include "inversion/forward_table.h"

namespace korv {
namespace {

using Quantity = float TrackAxes::*;

// The third difference of 4 and the fourth difference of 5 values.
double thirdDifference(const double v[4]) { return v[3] - 3 * v[2] + 3 * v[1] - v[0]; }
double fourthDifference(const double v[5]) { return v[4] - 4 * v[3] + 6 * v[2] - 4 * v[1] + v[0]; }

// The nodes of a line through the table: `count` nodes from (i, j) on, stepping (di, dj);
// false where one lies outside the table or did not develop.
bool lineOfNodes(const ForwardTable& t, Quantity q, int i, int j, int di, int dj, int count, double* v) {
  for (int k = 0; k < count; ++k) {
    const int a = i + k * di, b = j + k * dj;
    if (a < 0 || b < 0 || a >= t.energy.count || b >= t.angle.count || !t.node(a, b).developed) return false;
    v[k] = t.node(a, b).*q;
  }
  return true;
}

// The bound of quantity q in cell (i, j): from the third differences of the 4 x 4 nodes the
// cubic uses (their curvature), and the fourth differences of the 5-node lines through them
// (the model's roughness); unknown where a line of the 4 x 4 nodes is missing.
double cellBound(const ForwardTable& t, Quantity q, int i, int j) {
  double third = 0, fourth = 0;
  bool roughnessSeen[2] = {false, false};
  for (int l = -1; l <= 2; ++l) {
    double v[5];
    if (!lineOfNodes(t, q, i - 1, j + l, 1, 0, 4, v)) return InterpolationBound::kUnknown;
    third = std::max(third, std::abs(thirdDifference(v)));
    if (!lineOfNodes(t, q, i + l, j - 1, 0, 1, 4, v)) return InterpolationBound::kUnknown;
    third = std::max(third, std::abs(thirdDifference(v)));
    for (int from = -2; from <= -1; ++from) {
      if (lineOfNodes(t, q, i + from, j + l, 1, 0, 5, v)) {
        fourth = std::max(fourth, std::abs(fourthDifference(v)));
        roughnessSeen[0] = true;
      }
      if (lineOfNodes(t, q, i + l, j + from, 0, 1, 5, v)) {
        fourth = std::max(fourth, std::abs(fourthDifference(v)));
        roughnessSeen[1] = true;
      }
    }
  }
  if (!roughnessSeen[0] || !roughnessSeen[1]) return InterpolationBound::kUnknown;
  return kCurvatureShare * third + kRoughnessShare * fourth + kModelGrain;
}

}  // namespace

std::vector<InterpolationBound> interpolationBounds(const ForwardTable& t) {
  const int ce = t.energy.count - 1, ca = t.angle.count - 1;
  std::vector<InterpolationBound> bounds(static_cast<size_t>(std::max(0, ce * ca)));
  std::vector<char> refined(bounds.size(), 0);
  for (int cell : t.refinedCells) refined[static_cast<size_t>(cell)] = 1;
  for (int i = 0; i < ce; ++i) {
    for (int j = 0; j < ca; ++j) {
      const size_t cell = static_cast<size_t>(i * ca + j);
      // A refined cell is interpolated on its own finer grid, whose edges the coarse nodes
      // do not describe: the model is asked there.
      if (refined[cell]) continue;
      bounds[cell] = {cellBound(t, &TrackAxes::majorAxis, i, j), cellBound(t, &TrackAxes::minorAxis, i, j),
                      cellBound(t, &TrackAxes::depth, i, j)};
    }
  }
  return bounds;
}

}  // namespace korv
