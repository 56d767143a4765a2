// The wall cells of the track: corners, normal and centre of every cell between two rings.
#include "optics/wall_cells.h"

#include <array>

#include "optics/wall_normals.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

Vec3 wallPoint(const WallPointSet& points, int n) {
  const auto i = static_cast<std::size_t>(n);
  return {points.X[i], points.Y[i], points.Z[i]};
}

// Summed P4 + P3 + P2 + P1, then divided by 4, coordinate by coordinate.
Vec3 cellCentre(const WallCell& cell) {
  return {(cell.p4.x + cell.p3.x + cell.p2.x + cell.p1.x) / 4.0,
          (cell.p4.y + cell.p3.y + cell.p2.y + cell.p1.y) / 4.0,
          (cell.p4.z + cell.p3.z + cell.p2.z + cell.p1.z) / 4.0};
}

}  // namespace

std::vector<WallCell> buildWallCells(const WallPointSet& points, const RingLayout& layout, int threads) {
  std::vector<WallCell> cells(static_cast<std::size_t>(layout.M) + 1);
  // Each cell from its own four corners.
  runBlocks(1, layout.M, threads, [&](int from, int to) {
    for (int c = from; c <= to; ++c) {
      // Positions k and k + 1 of rings j and j + 1; the last cell of a ring closes it with position 1.
      const std::array<int, 4> corners = layout.cellCorners(c);
      WallCell& cell = cells[static_cast<std::size_t>(c)];
      cell.p1 = wallPoint(points, corners[0]);
      cell.p2 = wallPoint(points, corners[1]);
      cell.p3 = wallPoint(points, corners[2]);
      cell.p4 = wallPoint(points, corners[3]);
      const auto normal = cellNormal(cell.p1, cell.p2, cell.p3, cell.p4);
      cell.hasNormal = normal.has_value();
      if (normal) cell.normal = *normal;
      cell.centre = cellCentre(cell);
    }
  });
  return cells;
}

}  // namespace korv
