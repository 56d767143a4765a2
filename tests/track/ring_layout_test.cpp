// The ring and mirror index arithmetic against indices counted by hand.
#include "track/ring_layout.h"

#include <array>

#include <gtest/gtest.h>

namespace korv {
namespace {

// P = 4: rings of K = 6 points, positions 1..4 from one cut and 5, 6 repeating 3, 2.
// With 20 points, L = 3 rings (points 19 and 20 belong to no whole ring), M = 12 cells.
//   ring 1: points 1 2 3 4 | 5 6      ring 2: 7 8 9 10 | 11 12      ring 3: 13 .. 18
constexpr RingLayout kFour = RingLayout::of(4, 20);

TEST(RingLayout, CountsOfAWholeRingAndOfNone) {
  struct Case {
    int P, N;
    int K, L, M;
  };
  const Case cases[] = {
      {4, 20, 6, 3, 12}, {2, 2, 2, 1, 0}, {2, 6, 2, 3, 4}, {5, 43, 8, 5, 32},
      {5, 3, 8, 0, 0},   // not even one ring
      {1, 10, 0, 0, 0},  // no rings without two points per cut
      {3, 0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    const RingLayout layout = RingLayout::of(c.P, c.N);
    EXPECT_EQ(layout.K, c.K) << "P " << c.P << " N " << c.N;
    EXPECT_EQ(layout.L, c.L) << "P " << c.P << " N " << c.N;
    EXPECT_EQ(layout.M, c.M) << "P " << c.P << " N " << c.N;
  }
}

TEST(RingLayout, PointsRingsAndPositions) {
  struct Case {
    int ring, position, point;
  };
  const Case cases[] = {{1, 1, 1}, {1, 6, 6}, {2, 1, 7}, {2, 4, 10}, {3, 6, 18}};
  for (const Case& c : cases) {
    EXPECT_EQ(kFour.point(c.ring, c.position), c.point);
    EXPECT_EQ(kFour.ringOf(c.point), c.ring) << c.point;
    EXPECT_EQ(kFour.positionOf(c.point), c.position) << c.point;
  }
  EXPECT_EQ(kFour.firstPointOfRing(3), 13);
  EXPECT_EQ(kFour.lastPointOfRing(2), 12);
  EXPECT_EQ(kFour.nextPosition(5), 6);
  EXPECT_EQ(kFour.nextPosition(6), 1);  // the last position closes the ring
}

TEST(RingLayout, MirroredPositionsRepeatTheCutBackwards) {
  struct Case {
    int point, mirror;  // 0: not mirrored
  };
  const Case cases[] = {{1, 0}, {4, 0}, {5, 3}, {6, 2}, {10, 0}, {11, 9}, {12, 8}, {17, 15}, {18, 14}};
  for (const Case& c : cases) EXPECT_EQ(kFour.mirrorOf(c.point), c.mirror) << c.point;
  EXPECT_FALSE(kFour.isMirrored(4));
  EXPECT_TRUE(kFour.isMirrored(5));
  EXPECT_EQ(kFour.mirrorPosition(5), 3);
  EXPECT_EQ(kFour.mirrorPosition(3), 5);
  // P = 2: a ring is the two points of one cut and nothing repeats.
  const RingLayout two = RingLayout::of(2, 6);
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(two.mirrorOf(n), 0) << n;
}

TEST(RingLayout, CellCornersJoinTwoRings) {
  struct Case {
    int cell;
    std::array<int, 4> corners;  // (j, k), (j, k + 1), (j + 1, k), (j + 1, k + 1)
  };
  const Case cases[] = {
      {1, {1, 2, 7, 8}},
      {6, {6, 1, 12, 7}},  // the last cell of ring 1 closes it with position 1
      {7, {7, 8, 13, 14}},
      {12, {12, 7, 18, 13}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kFour.cellCorners(c.cell), c.corners) << "cell " << c.cell;
    EXPECT_EQ(kFour.ringOfCell(c.cell), (c.cell - 1) / 6 + 1) << "cell " << c.cell;
  }
}

}  // namespace
}  // namespace korv
