// The wall radius at a position along the path: a scan from the first wall point, and a halving search.
#include "track/wall_radius.h"

#include <algorithm>

namespace korv {
namespace {

// The radius at x between wall points j - 1 and j.
double radiusBetween(const WallProfile& w, int j, double x) {
  if (j == 1) j = 2;
  if (w.wallX[j] == w.wallX[j - 1]) return w.wallY[j];
  return w.wallY[j] + (w.wallY[j - 1] - w.wallY[j]) / (w.wallX[j] - w.wallX[j - 1]) * (w.wallX[j] - x);
}

}  // namespace

double wallRadiusReference(const WallProfile& w, int N, double x) {
  int j = 1;
  while (j < N && !(w.wallX[j] > x)) ++j;
  return radiusBetween(w, j, x);
}

WallRadiusTable wallRadiusTable(const WallProfile& w, int N) {
  WallRadiusTable table;
  table.wall = &w;
  table.N = N;
  std::vector<double>& largest = table.runningLargest;
  largest.assign(static_cast<std::size_t>(std::max(N, 1)), 0.0);
  for (int j = 1; j < N; ++j) {
    const auto i = static_cast<std::size_t>(j);
    largest[i] = j == 1 ? w.wallX[1] : std::max(largest[i - 1], w.wallX[j]);
  }
  return table;
}

// Why the halving finds the scan's point.
//
// The scan stops at the first j < N with wallX(j) > x, or at N. The running largest of
// wallX over 1..j first exceeds x at exactly that j: before it no wallX exceeded x, and at
// it wallX(j) does. The running largest never decreases (although the tip arc may turn
// wallX back), so the first element of running largest 1..N-1 above x is an upper bound of
// x in a sorted range, and where there is none the search ends at N, as the scan does.
double wallRadius(const WallRadiusTable& table, double x) {
  const std::vector<double>& largest = table.runningLargest;
  const auto first = largest.begin() + 1;
  const auto last = largest.begin() + std::max(table.N, 1);
  const int j = static_cast<int>(std::upper_bound(first, last, x) - largest.begin());
  return radiusBetween(*table.wall, j, x);
}

}  // namespace korv
