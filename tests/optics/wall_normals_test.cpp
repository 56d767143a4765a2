// Cell normals and the 3 x 3 determinant.
#include "optics/wall_normals.h"

#include <cmath>

#include <gtest/gtest.h>

#include "optics/optics_test_support.h"

namespace korv {
namespace {

using testing::isClose;

TEST(CellNormal, VerticalCellOfCounterClockwiseRingPointsIntoThePit) {
  // Two neighbours on a ring of radius 1 about the z axis and the points 1 below them.
  const auto n = cellNormal({1, 0, 0}, {0, 1, 0}, {1, 0, -1}, {0, 1, -1});
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(isClose(-1.0 / std::sqrt(2.0), n->x, 1e-15));
  EXPECT_TRUE(isClose(-1.0 / std::sqrt(2.0), n->y, 1e-15));
  EXPECT_TRUE(isClose(0.0, n->z, 1e-15));
}

TEST(CellNormal, ShrinkingRingGivesAnUpwardNormalOfUnitLength) {
  // The wall of a cone, 45 degrees: the normal leans inward and up.
  const auto n = cellNormal({2, 0, 0}, {0, 2, 0}, {1, 0, -1}, {0, 1, -1});
  ASSERT_TRUE(n.has_value());
  EXPECT_GT(n->z, 0.0);
  EXPECT_TRUE(isClose(1.0, std::sqrt(n->x * n->x + n->y * n->y + n->z * n->z), 1e-15));
}

TEST(CellNormal, DegenerateCellsHaveNoNormal) {
  struct Case {
    const char* what;
    Vec3 p1, p2, p3, p4;
  };
  const Case cases[] = {
      {"first diagonal of length zero", {1, 0, 0}, {0, 1, 0}, {1, 0, -1}, {1, 0, 0}},
      {"second diagonal of length zero", {1, 0, 0}, {0, 1, -1}, {0, 1, -1}, {0, 1, 0}},
      {"all corners on one spot", {3, 3, -2}, {3, 3, -2}, {3, 3, -2}, {3, 3, -2}},
      {"parallel diagonals (corners on one line)", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(cellNormal(c.p1, c.p2, c.p3, c.p4).has_value()) << c.what;
  }
}

TEST(Determinant3, ExpandsAlongTheFirstRow) {
  EXPECT_EQ(-3.0, determinant3(1, 2, 3, 4, 5, 6, 7, 8, 10));
  EXPECT_EQ(1.0, determinant3(1, 0, 0, 0, 1, 0, 0, 0, 1));
  EXPECT_EQ(0.0, determinant3(1, 2, 3, 2, 4, 6, 7, 8, 10));  // two rows parallel
}

}  // namespace
}  // namespace korv
