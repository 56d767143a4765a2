// The wall cells of the track: corners, normal and centre of every cell between two rings.
#include "optics/wall_cells.h"

#include "optics/wall_normals.h"

namespace korv {
namespace {

// Point (j, k), ring j and position k, is element (j - 1) K + k.
Vec3 wallPoint(const WallPointSet& points, int K, int j, int k) {
  const int index = (j - 1) * K + k;
  return {points.X[index], points.Y[index], points.Z[index]};
}

// Summed P4 + P3 + P2 + P1, then divided by 4, coordinate by coordinate.
Vec3 cellCentre(const WallCell& cell) {
  return {(cell.p4.x + cell.p3.x + cell.p2.x + cell.p1.x) / 4.0,
          (cell.p4.y + cell.p3.y + cell.p2.y + cell.p1.y) / 4.0,
          (cell.p4.z + cell.p3.z + cell.p2.z + cell.p1.z) / 4.0};
}

}  // namespace

RingLayout ringLayout(const WallPointSet& points) {
  RingLayout layout;
  layout.K = 2 * points.pointsPerIntersection - 2;
  layout.L = points.N / layout.K;
  layout.M = layout.L > 1 ? (layout.L - 1) * layout.K : 0;
  return layout;
}

std::vector<WallCell> buildWallCells(const WallPointSet& points, const RingLayout& layout) {
  const int K = layout.K;
  std::vector<WallCell> cells(static_cast<std::size_t>(layout.M) + 1);
  for (int j = 1; j <= layout.L - 1; ++j) {
    for (int k = 1; k <= K; ++k) {
      // The last cell of a ring closes it with position 1.
      const int next = k == K ? 1 : k + 1;
      WallCell& cell = cells[static_cast<std::size_t>((j - 1) * K + k)];
      cell.p1 = wallPoint(points, K, j, k);
      cell.p2 = wallPoint(points, K, j, next);
      cell.p3 = wallPoint(points, K, j + 1, k);
      cell.p4 = wallPoint(points, K, j + 1, next);
      const auto normal = cellNormal(cell.p1, cell.p2, cell.p3, cell.p4);
      cell.hasNormal = normal.has_value();
      if (normal) cell.normal = *normal;
      cell.centre = cellCentre(cell);
    }
  }
  return cells;
}

}  // namespace korv
