// The target search: nearest direction, ties, skipped candidates, no candidate.
#include "optics/target_cell.h"

#include <vector>

#include <gtest/gtest.h>

namespace korv {
namespace {

// Cells numbered from 1, each with an upward normal and the given centre.
std::vector<WallCell> cellsAt(const std::vector<Vec3>& centres) {
  std::vector<WallCell> cells(centres.size() + 1);
  for (std::size_t c = 0; c < centres.size(); ++c) {
    cells[c + 1].centre = centres[c];
    cells[c + 1].hasNormal = true;
    cells[c + 1].normal = {0, 0, 1};
  }
  return cells;
}

constexpr Vec3 kUp{0, 0, 1};

TEST(TargetCellReference, TakesTheCentreNearestToTheRayDirection) {
  const auto cells = cellsAt({{0, 0, 5}, {3, 0, 1}, {1, 0, 1}, {0, 0, 0}});
  EXPECT_EQ(1, findTargetCellReference(cells, 4, kUp));
  EXPECT_EQ(2, findTargetCellReference(cells, 4, Vec3{1, 0, 0}));
}

TEST(TargetCellReference, TieGoesToTheHigherCellNumber) {
  // Cells 1 and 2 lie symmetric about the ray: exactly equal angles.
  const auto cells = cellsAt({{1, 0, 1}, {-1, 0, 1}, {0, 0, 0}});
  EXPECT_EQ(2, findTargetCellReference(cells, 3, kUp));
}

TEST(TargetCellReference, OnlyEarlierCellsAreCandidates) {
  const auto cells = cellsAt({{5, 0, 0}, {0, 0, 0}, {0, 0, 9}});
  EXPECT_EQ(1, findTargetCellReference(cells, 2, kUp));
}

TEST(TargetCellReference, SkipsTheSameCentreAndCellsWithoutNormalButNotDownwardCells) {
  auto cells = cellsAt({{4, 0, 4}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}});
  cells[2].hasNormal = false;   // straight above, but collapsed
  // Cell 3 has the centre of cell 5.
  cells[4].normal = {0, 0, -1};  // faces downward, still a candidate
  EXPECT_EQ(4, findTargetCellReference(cells, 5, kUp));
  cells[4].hasNormal = false;
  EXPECT_EQ(1, findTargetCellReference(cells, 5, kUp));
}

TEST(TargetCellReference, NoCandidateGivesZero) {
  auto cells = cellsAt({{0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(0, findTargetCellReference(cells, 1, kUp));
  EXPECT_EQ(0, findTargetCellReference(cells, 2, kUp));  // cell 1 shares the centre
}

}  // namespace
}  // namespace korv
