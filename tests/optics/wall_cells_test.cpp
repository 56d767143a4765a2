// The cell table: ring layout, corners, the closing cell of each ring, centres.
#include "optics/wall_cells.h"

#include <gtest/gtest.h>

#include "optics/optics_test_support.h"

namespace korv {
namespace {

TEST(RingLayout, CountsRingsByIntegerDivision) {
  struct Case {
    int P, N;
    int K, L, M;
  };
  const Case cases[] = {
      {2, 2, 2, 1, 0},     // one ring: no cells
      {2, 6, 2, 3, 4},
      {5, 40, 8, 5, 32},
      {5, 43, 8, 5, 32},   // points beyond the last whole ring are not used
      {5, 3, 8, 0, 0},     // not even one ring
  };
  for (const Case& c : cases) {
    WallPointSet set;
    set.pointsPerIntersection = c.P;
    set.N = c.N;
    const RingLayout layout = ringLayout(set);
    EXPECT_EQ(c.K, layout.K) << "P " << c.P << " N " << c.N;
    EXPECT_EQ(c.L, layout.L) << "P " << c.P << " N " << c.N;
    EXPECT_EQ(c.M, layout.M) << "P " << c.P << " N " << c.N;
  }
}

TEST(BuildWallCells, CornersRunRingByRingAndTheLastCellClosesTheRing) {
  const WallPointSet set = testing::cone(3, 3, 4.0, 2.0);  // K = 4, 3 rings, 8 cells
  const RingLayout layout = ringLayout(set);
  const auto cells = buildWallCells(set, layout);
  ASSERT_EQ(9u, cells.size());
  // Cell 6: ring 2, position 2.
  EXPECT_EQ(set.X[6], cells[6].p1.x);
  EXPECT_EQ(set.X[7], cells[6].p2.x);
  EXPECT_EQ(set.X[10], cells[6].p3.x);
  EXPECT_EQ(set.X[11], cells[6].p4.x);
  // Cell 4 closes ring 1: position 4 with position 1.
  EXPECT_EQ(set.Y[4], cells[4].p1.y);
  EXPECT_EQ(set.Y[1], cells[4].p2.y);
  EXPECT_EQ(set.Y[8], cells[4].p3.y);
  EXPECT_EQ(set.Y[5], cells[4].p4.y);
  for (int c = 1; c <= layout.M; ++c) {
    EXPECT_TRUE(cells[c].hasNormal) << c;
    EXPECT_GT(cells[c].normal.z, 0.0) << c;
  }
}

TEST(BuildWallCells, CentreSumsTheCornersFromTheLast) {
  // Corners 1, -1e16, 1, 1e16 along x: summed P4 + P3 + P2 + P1 they give 1 (1e16 + 1 rounds
  // back to 1e16), summed from P1 they give 0.
  WallPointSet set = testing::emptyWall(2);
  set.N = 4;
  set.X = {0, 1, -1e16, 1, 1e16};
  set.Y = {0, 0, 0, 0, 0};
  set.Z = {0, 0, 0, -1, -1};
  const auto cells = buildWallCells(set, ringLayout(set));
  EXPECT_EQ(0.25, cells[1].centre.x);
}

}  // namespace
}  // namespace korv
