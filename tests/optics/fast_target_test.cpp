// The fast target search and the tracing on several threads against the literal forms.
#include "optics/target_cell.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "optics/optics_steps.h"
#include "optics/refraction.h"
#include "optics/track_trace.h"
#include "optics/wall_cells.h"
#include "optics_test_support.h"

namespace korv {
namespace {

constexpr Vec3 kUp{0, 0, 1};

std::vector<WallCell> cellsOf(const WallPointSet& set) {
  return buildWallCells(set, ringLayout(set));
}

Vec3 unit(Vec3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

void expectSameTargets(const std::vector<WallCell>& cells, const std::vector<Vec3>& directions) {
  const TargetTree tree = buildTargetTree(cells);
  for (int i = 1; i < static_cast<int>(cells.size()); ++i) {
    for (const Vec3& T : directions) {
      ASSERT_EQ(findTargetCellReference(cells, i, T), findTargetCell(cells, tree, i, T))
          << "cell " << i << ", T = (" << T.x << ", " << T.y << ", " << T.z << ")";
    }
    // The direction the cell's own ray takes into the pit.
    const WallCell& c = cells[static_cast<std::size_t>(i)];
    if (c.hasNormal && c.normal.z > 0) {
      const Vec3 T = refractLeaving(1.5, kUp, c.normal);
      ASSERT_EQ(findTargetCellReference(cells, i, T), findTargetCell(cells, tree, i, T)) << "cell " << i;
    }
  }
}

TEST(FastTargetCell, TrackShapedWalls) {
  const std::vector<Vec3> directions = {kUp, unit({1, 0, 1}), unit({-1, 0.3, 2}), unit({0, -1, 0.2}),
                                        unit({0.2, 0.1, -1})};
  expectSameTargets(cellsOf(testing::obliqueTrack(12, 20)), directions);
  expectSameTargets(cellsOf(testing::cone(9, 15, 5, 8)), directions);
  expectSameTargets(cellsOf(testing::obliqueTrack(41, 30)), {kUp});
}

// The levels built before the threads share out the rest follow the threads; the tree is
// the same node for node, bit for bit, on any number of them.
TEST(FastTargetCell, TheTreeIsTheSameOnAnyThreads) {
  const std::vector<WallCell> cells = cellsOf(testing::obliqueTrack(60, 80));
  const TargetTree one = buildTargetTree(cells, 1);
  ASSERT_GT(one.nodes.size(), 200u);
  auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  for (const int threads : {2, 3, 4, 8, 15, 40}) {
    const TargetTree tree = buildTargetTree(cells, threads);
    ASSERT_EQ(tree.nodes.size(), one.nodes.size()) << threads;
    for (std::size_t n = 0; n < one.nodes.size(); ++n) {
      const TargetTree::Node& a = one.nodes[n];
      const TargetTree::Node& b = tree.nodes[n];
      ASSERT_TRUE(same(a.centre, b.centre) && a.radius == b.radius && same(a.segmentStart, b.segmentStart) &&
                  same(a.segmentEnd, b.segmentEnd) && a.segmentRadius == b.segmentRadius &&
                  a.lowestCell == b.lowestCell && a.first == b.first && a.count == b.count && a.second == b.second)
          << "node " << n << " on " << threads << " threads";
    }
    EXPECT_EQ(tree.cellOf, one.cellOf) << threads;
  }
}

// Many planes of few points: rings far closer together than the points of a ring, so that
// the tree's nodes are thin runs down the columns of cells.
TEST(FastTargetCell, RingsMuchCloserThanTheirPoints) {
  expectSameTargets(cellsOf(testing::obliqueTrack(6, 400)), {kUp, unit({0.3, -0.2, 1})});
  expectSameTargets(cellsOf(testing::cone(5, 300, 5, 8)), {kUp});
}

// Exact ties: mirror-symmetric centres around the ray give equal arc cosines, and the
// higher cell number, met first, must win in both searches.
TEST(FastTargetCell, TiesGoToTheHigherCellNumber) {
  std::vector<WallCell> cells(1);
  auto add = [&](Vec3 c, bool normal = true) {
    WallCell cell;
    cell.centre = c;
    cell.hasNormal = normal;
    cell.normal = kUp;
    cells.push_back(cell);
  };
  for (int r = 0; r < 50; ++r) {
    add({1.0 + r, 0, 5});
    add({-1.0 - r, 0, 5});
    add({0, 1.0 + r, 5});
    add({0, -1.0 - r, 5}, r % 3 != 0);
    add({0, 0, 0});  // the same centre as the last cell: no candidate
  }
  add({0, 0, 0});
  expectSameTargets(cells, {kUp, unit({1, 0, 1}), unit({0, 1, 1})});
}

// Centres or rays where the bounds' arithmetic could overflow, underflow or divide by
// zero: the search scans as the reference does, with its results and its flags.
TEST(FastTargetCell, OutsideTheBoundedRangeTheSearchScansAsTheReference) {
  for (const Vec3 odd : {Vec3{1e-200, 0, 3}, Vec3{1e150, 2, 0}, Vec3{0, 0, 0}}) {
    std::vector<WallCell> cells(1);
    for (int k = 1; k <= 60; ++k) {
      WallCell cell;
      cell.centre = k == 30 ? odd : Vec3{std::cos(k * 0.3), std::sin(k * 0.3), -0.1 * k};
      cell.hasNormal = true;
      cell.normal = kUp;
      cells.push_back(cell);
    }
    expectSameTargets(cells, {kUp, unit({1, -1, 0.5}), Vec3{0, 0, 0}, Vec3{1e-120, 0, 1}});
  }
}

TEST(FastTargetCell, RandomCentresInAnyOrder) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> coordinate(-10, 10), unitRange(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<WallCell> cells(1 + 400);
    for (std::size_t k = 1; k < cells.size(); ++k) {
      // Half the trials clustered along a line, as rings are; half scattered.
      const double t = static_cast<double>(k) / 40;
      cells[k].centre = trial % 2 == 0 ? Vec3{coordinate(random), coordinate(random), coordinate(random)}
                                       : Vec3{std::cos(t) * 5, std::sin(t) * 5, -t + 0.01 * unitRange(random)};
      cells[k].hasNormal = k % 17 != 0;
      cells[k].normal = kUp;
    }
    std::vector<Vec3> directions;
    for (int d = 0; d < 4; ++d) directions.push_back(unit({unitRange(random), unitRange(random), unitRange(random)}));
    expectSameTargets(cells, directions);
  }
}

TEST(FastTracing, TheSameTracesOnAnyNumberOfThreads) {
  const WallPointSet set = testing::obliqueTrack(60, 40);
  const std::vector<WallCell> cells = cellsOf(set);
  RunScope literal;
  literal.literal = true;
  const std::vector<TracedCell> reference = traceCells(cells, set, opticsSteps(literal));
  for (int threads : {1, 2, 3, 0}) {
    RunScope scope;
    scope.threads = threads;
    const std::vector<TracedCell> traces = traceCells(cells, set, opticsSteps(scope));
    ASSERT_EQ(traces.size(), reference.size());
    EXPECT_EQ(firstFailure(traces), 0);
    for (std::size_t i = 1; i < traces.size(); ++i) {
      ASSERT_EQ(traces[i].trace.traced, reference[i].trace.traced) << i;
      ASSERT_EQ(traces[i].trace.brightness, reference[i].trace.brightness) << threads << " threads, cell " << i;
    }
  }
}

}  // namespace
}  // namespace korv
