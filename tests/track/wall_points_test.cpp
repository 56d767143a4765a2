// The wall on horizontal planes: counts, radius, deepest plane, plane points and rings.
#include "track/wall_points.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/number_format.h"
#include "model/run_error.h"
#include "track/coordinate_files.h"
#include "track/deepest_plane.h"
#include "track/wall_radius.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::isClose;
using testing::lawParameters;
using testing::radians;
using testing::StagedTrack;

TEST(PlaneCounts, CountsBelowTwoAreAskedAgain) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7, "1\n5\n0\n10\n");
  takePlaneCounts(run.questions(), run.tf);
  const std::string planes = "HOW MANY HORIZONTAL PLANES INTERSECTING THE TRACK DO YOU WISH\n";
  const std::string points = "HOW MANY POINTS PER ONE INTERSECTION\n";
  const std::string hint = "AT LEAST 2, PLEASE\n";
  EXPECT_EQ(run.fixture.transcript(), planes + hint + planes + points + hint + points);
  EXPECT_EQ(run.tf.planes.planeCount, 5);
  EXPECT_EQ(run.tf.planes.pointsPerIntersection, 10);
  // 5 rings of 2 * 10 - 2 points.
  EXPECT_EQ(run.tf.wallPoints.N, 90);
  EXPECT_EQ(run.tf.wallPoints.X.size(), 91u);
  EXPECT_EQ(run.tf.planes.rows.size(), 51u);
}

TEST(PlaneCounts, CountsThatCannotFitInMemoryAreRefusedBeforeAllocation) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7, "100000\n100000\n");
  EXPECT_THROW(takePlaneCounts(run.questions(), run.tf), RunError);
  EXPECT_TRUE(run.tf.wallPoints.X.empty());
  EXPECT_TRUE(run.tf.planes.rows.empty());
}

TEST(PlaneCounts, AWordIsAnInputError) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7, "five\n");
  EXPECT_THROW(takePlaneCounts(run.questions(), run.tf), RunError);
}

WallProfile wallOf(const std::vector<std::pair<double, double>>& points) {
  WallProfile w;
  w.wallX.assign(points.size() + 1, 0.0);
  w.wallY.assign(points.size() + 1, 0.0);
  for (std::size_t i = 1; i <= points.size(); ++i) {
    w.wallX[i] = points[i - 1].first;
    w.wallY[i] = points[i - 1].second;
  }
  return w;
}

TEST(WallRadius, LinearBetweenNeighboursExtendedAtTheEndsAndSafeOnOneSpot) {
  // The last two points share one spot, as the tip points of an over-etched track with
  // V = 1 over its last stretch do.
  const WallProfile w = wallOf({{1, 2}, {3, 4}, {4, 0.5}, {4, 0.25}});
  struct Case {
    double x;
    double r;
  } cases[] = {
      {2, 3},       // between points 1 and 2
      {0.5, 1.5},   // before point 1: the first stretch extended
      {3.5, 2.25},  // between points 2 and 3
      {4, 0.25},    // no point beyond: the later point of the spot
      {4.5, 0.25},
  };
  const WallRadiusTable table = wallRadiusTable(w, 4);
  for (const Case& c : cases) {
    const double r = wallRadiusReference(w, 4, c.x);
    EXPECT_TRUE(isClose(c.r, r, 1e-15)) << "x = " << c.x;
    EXPECT_EQ(r, wallRadius(table, c.x)) << "the halving search, x = " << c.x;
  }
}

TEST(WallPoints, ObliqueRingsFollowTheSharedOrder) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.cut(0.05));
  run.obliqueRings(5, 10);
  const WallPointSet& set = run.tf.wallPoints;
  ASSERT_EQ(set.N, 90);
  const int P = 10, K = 18;
  // Both walls cut: the deepest plane passes through the path at the largest profileX.
  const double h = run.tf.removedLayer;
  const double sinTheta = std::sin(run.params.theta);
  const double largestX = *std::max_element(run.tf.kept.profileX.begin() + 1,
                                            run.tf.kept.profileX.end());
  EXPECT_EQ(run.tf.planes.planeExtent, largestX - h / sinTheta);
  for (int ring = 0; ring < 5; ++ring) {
    const double z = set.Z[ring * K + 1];
    if (ring == 0) {
      EXPECT_EQ(z, 0);
    } else {
      EXPECT_LT(z, set.Z[(ring - 1) * K + 1]);
    }
    for (int k = 1; k <= K; ++k) {
      const int n = ring * K + k;
      ASSERT_TRUE(std::isfinite(set.X[n]) && std::isfinite(set.Y[n]) && std::isfinite(set.Z[n]));
      EXPECT_EQ(set.Z[n], z);
      if (k <= P) {
        EXPECT_GE(set.Y[n], 0);
      }
      if (k > 1 && k <= P) {
        EXPECT_LE(set.X[n], set.X[n - 1]) << "ring " << ring + 1;
      }
      if (k > P) {  // positions P+1..2P-2 repeat P-1..2 mirrored
        const int mirror = ring * K + (2 * P - k);
        EXPECT_EQ(set.X[n], set.X[mirror]);
        EXPECT_EQ(set.Y[n], -set.Y[mirror]);
      }
    }
  }
  // Ring 1 is the opening: it starts and ends at zero width. At the second crossing the
  // width is the root of a difference of nearly equal squares, which magnifies the
  // single-precision crossing (about 1e-6 um) to some 1e-3 um.
  EXPECT_EQ(set.Y[1], 0);
  EXPECT_NEAR(set.Y[P], 0, 1e-2);
}

TEST(WallPoints, AShallowTrackWalksDownToTheDeepestPlane) {
  StagedTrack run(lawParameters(1), 15, 1.0f, 3);
  ASSERT_TRUE(run.cut(0.05));
  ASSERT_FALSE(run.tf.cut.farWallCrosses);
  const double extent = deepestPlane(run.tf);
  EXPECT_GT(extent, 0);
  // Part of the +y wall lies just above the deepest plane's line, none just below it.
  const WallProfile& w = run.tf.wall;
  const double h = run.tf.removedLayer;
  const double theta = run.params.theta;
  const double offset = (h + extent * std::sin(theta)) / std::cos(theta);
  auto beyond = [&](double c) {
    for (int i = 1; i <= run.tf.growth.N; ++i) {
      if (w.wallY[i] > w.wallX[i] * -std::tan(theta) + c) return true;
    }
    return false;
  };
  EXPECT_TRUE(beyond(offset - 0.0003));
  EXPECT_FALSE(beyond(offset + 0.0003));

  run.planeCounts(4, 6);
  buildWallPoints(run.tf);
  assembleRings(run.tf);
  EXPECT_EQ(run.tf.planes.planeExtent, extent);
  for (int n = 1; n <= run.tf.wallPoints.N; ++n) {
    ASSERT_TRUE(std::isfinite(run.tf.wallPoints.X[n]) && std::isfinite(run.tf.wallPoints.Y[n]));
  }
}

// A layer so thick that the walk's 0.0001 um step no longer changes its offset h / cos(theta)
// (about 1.4e13 um at 45 degrees): both forms of the walk stop with a message instead of
// walking for ever.
TEST(WallPoints, TheDeepestPlaneWalkStopsWhenItsStepNoLongerMovesIt) {
  TrackFormation tf;
  tf.theta = radians(45);
  tf.removedLayer = 1e13;
  tf.growth.N = 2;
  tf.wall.wallX = {0, 0, 1};
  tf.wall.wallY = {0, 1e14, 1e14};  // far beyond every offset the walk can reach
  for (auto walk : {deepestPlaneReference, deepestPlane}) {
    try {
      walk(tf);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("the search for the deepest plane cannot go on: its step of 1e-04 um no longer changes"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(WallPoints, PerpendicularRingsAreCirclesAndPlaneOneGoesToContour) {
  StagedTrack run(lawParameters(1), 90, 5.0f, 7);
  ASSERT_TRUE(run.cut(0.05));
  run.planeCounts(5, 10);
  openTrackFiles(run.tf.files, run.fixture.dir.path());
  buildWallPoints(run.tf);
  saveTrackFiles(run.tf.files);
  assembleRings(run.tf);
  const WallPointSet& set = run.tf.wallPoints;
  const int P = 10, K = 18;
  for (int ring = 0; ring < 5; ++ring) {
    const double r = set.X[ring * K + 1];
    EXPECT_GT(r, 0);
    EXPECT_EQ(set.Y[ring * K + 1], 0);
    EXPECT_TRUE(isClose(-r, set.X[ring * K + P], 1e-6));
    EXPECT_NEAR(set.Y[ring * K + P], 0, 1e-5);
    for (int k = 1; k <= K; ++k) {
      const int n = ring * K + k;
      EXPECT_TRUE(isClose(r, std::hypot(set.X[n], set.Y[n]), 1e-6));
      EXPECT_EQ(set.Z[n], -(ring * run.tf.planes.planeSpacing));
    }
  }
  // Plane 1's circle, there and back: 2P records, first and last both at angle 0.
  std::istringstream contour(run.fixture.dir.read("Contour.dat"));
  std::vector<std::string> records;
  for (std::string line; std::getline(contour, line);) records.push_back(line);
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records.front(), records.back());
  // The two middle records are the point at angle pi (its y is r sin of the single pi).
  EXPECT_EQ(records[9].substr(0, records[9].find(' ', 1)),
            records[10].substr(0, records[10].find(' ', 1)));
  EXPECT_EQ(records[0], " " + formatFree(static_cast<float>(set.X[1])) + " 0");
}

}  // namespace
}  // namespace korv
