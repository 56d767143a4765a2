// The cut by the post-etched surface: crossings, kept profile, axes, depth and outline.
#include "track/opening.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/number_format.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::isClose;
using testing::lawParameters;
using testing::radians;
using testing::StagedTrack;

// The crossings are interpolated with a single-precision offset: heights of points on the
// surface line come out within about 1e-6 um of 0.
constexpr double kOnSurface = 1e-5;

double lowestHeight(const KeptProfile& kept) {
  return *std::min_element(kept.sectionHeight.begin() + 1,
                           kept.sectionHeight.begin() + kept.profileCount + 1);
}

// Both crossings lie on the post-etched surface line: the kept profile runs down the +y
// wall to point N and back up the -y wall.
void expectBothWallsCut(const StagedTrack& run) {
  const ProfileCut& cut = run.tf.cut;
  const KeptProfile& kept = run.tf.kept;
  const WallProfile& w = run.tf.wall;
  const int N = run.tf.growth.N;
  EXPECT_EQ(kept.profileCount, (N - cut.firstKept + 1) + (N - cut.lastKept + 1));
  // Point N ends the +y wall and starts the -y wall.
  const int endOfNear = N - cut.firstKept + 1;
  EXPECT_EQ(kept.profileX[endOfNear], w.wallX[N]);
  EXPECT_EQ(kept.profileX[endOfNear + 1], w.wallX[N]);
  EXPECT_EQ(kept.profileY[endOfNear + 1], w.wallYNeg[N]);
  // Both crossings lie on the post-etched surface line and replaced their wall points.
  const double h = run.tf.removedLayer;
  const double theta = run.params.theta;
  EXPECT_DOUBLE_EQ(cut.crossY1, h / std::cos(theta) - std::tan(theta) * cut.crossX1);
  EXPECT_DOUBLE_EQ(cut.crossY2, h / std::cos(theta) - std::tan(theta) * cut.crossX2);
  EXPECT_EQ(w.wallX[cut.firstKept], cut.crossX1);
  EXPECT_EQ(w.wallYNeg[cut.lastKept], cut.crossY2);
  EXPECT_EQ(w.surfaceY[cut.lastKept], cut.crossY2);
  // The major axis is the distance between them, in single precision.
  EXPECT_EQ(run.tf.results.majorAxis, static_cast<float>(std::hypot(cut.crossX1 - cut.crossX2,
                                                            cut.crossY1 - cut.crossY2)));
}

// The end of the track has been etched away: one stretch of the near wall is kept.
void expectOneStretchOfTheNearWall(const StagedTrack& run) {
  const ProfileCut& cut = run.tf.cut;
  const KeptProfile& kept = run.tf.kept;
  EXPECT_EQ(kept.profileCount, cut.lastKept - cut.firstKept + 1);
  EXPECT_LT(cut.lastKept, run.tf.growth.N);
  for (int j = 1; j <= kept.profileCount; ++j) {
    EXPECT_EQ(kept.profileY[j], run.tf.wall.wallY[cut.firstKept + j - 1]) << "kept point " << j;
  }
}

// The two ways the post-etched surface cuts an oblique track.
struct CutCase {
  const char* what;
  double angleDeg;
  float energy;  // [MeV]
  double hours;
  bool farWallCrosses;
  void (*expectTheCut)(const StagedTrack&);
};
const CutCase kCutCases[] = {
    {"a long etching: 5 MeV at 60 degrees, 7 h", 60, 5.0f, 7, true, expectBothWallsCut},
    {"a shallow track: 1 MeV at 15 degrees, 3 h", 15, 1.0f, 3, false, expectOneStretchOfTheNearWall},
};

TEST(CutProfile, TheKeptProfileOfAnObliqueTrack) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    StagedTrack run(lawParameters(1), c.angleDeg, c.energy, c.hours);
    ASSERT_TRUE(run.cut(0.05));
    const KeptProfile& kept = run.tf.kept;
    ASSERT_EQ(run.tf.cut.farWallCrosses, c.farWallCrosses);
    c.expectTheCut(run);
    // In the surface frame the first and the last kept point stand on the surface.
    EXPECT_EQ(kept.sectionHeight[1], 0);
    EXPECT_NEAR(kept.sectionHeight[kept.profileCount], 0, kOnSurface);
    EXPECT_GT(run.tf.results.depth, 0);
    EXPECT_EQ(run.tf.results.depth, static_cast<float>(-lowestHeight(kept)));
  }
}

TEST(CutProfile, PerpendicularIncidenceTakesTheFirstPointBeyondTheSurface) {
  StagedTrack run(lawParameters(1), 90, 5.0f, 7);
  ASSERT_TRUE(run.cut(0.05));
  const ProfileCut& cut = run.tf.cut;
  const WallProfile& w = run.tf.wall;
  const double h = run.tf.removedLayer;
  const int N = run.tf.growth.N;
  EXPECT_LE(w.wallX[cut.firstKept], h);
  EXPECT_GT(w.wallX[cut.firstKept + 1], h);
  EXPECT_EQ(cut.lastKept, cut.firstKept);
  EXPECT_EQ(run.tf.results.majorAxis, static_cast<float>(2 * w.wallY[cut.firstKept + 1]));
  EXPECT_EQ(run.tf.kept.profileCount, 2 * (N - cut.firstKept));
  EXPECT_EQ(run.tf.kept.profileY[run.tf.kept.profileCount], w.wallYNeg[cut.firstKept + 2]);
}

TEST(CutProfile, TheDepthLineFollowsTheProfile) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.cut(0.05));
  const std::string text = run.fixture.transcript();
  EXPECT_NE(text.find("TRACK DEPTH (um) " + formatFree(run.tf.results.depth) + "\n"), std::string::npos)
      << text;
}

// A hand-made wall at 45 degrees with h = 1: the surface line is y = sqrt(2) - x.
void handMadeWall(StagedTrack& run, const std::vector<std::pair<double, double>>& points) {
  run.tf.theta = radians(45);
  run.tf.removedLayer = 1;
  const int N = static_cast<int>(points.size());
  run.tf.growth.N = N;
  WallProfile& w = run.tf.wall;
  for (auto* v : {&w.wallX, &w.wallY, &w.wallYNeg, &w.surfaceY}) v->assign(N + 1, 0.0);
  for (int i = 1; i <= N; ++i) {
    w.wallX[i] = points[i - 1].first;
    w.wallY[i] = points[i - 1].second;
    w.wallYNeg[i] = -w.wallY[i];
    w.surfaceY[i] = 1 / std::cos(run.tf.theta) - std::tan(run.tf.theta) * w.wallX[i];
  }
}

TEST(CutProfile, OpenCasesEndTrackFormationWithALineOfTheirOwn) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    const char* line;
  };
  const Case cases[] = {
      {"wall above the surface", {{0, 0.1}, {0.5, 0.1}, {1.0, 0.1}},
       "THE TRACK WALL DOES NOT REACH BELOW THE POST-ETCHED SURFACE\n"},
      {"open end below the surface", {{0, 0.1}, {1.0, 0.5}, {1.2, 0.5}},
       "THE TRACK PROFILE DOES NOT CLOSE ABOVE THE POST-ETCHED SURFACE\n"},
  };
  for (const Case& c : cases) {
    StagedTrack run(lawParameters(1), 45, 5.0f, 7);
    handMadeWall(run, c.points);
    EXPECT_FALSE(cutProfile(run.platform(), run.tf)) << c.what;
    EXPECT_EQ(run.fixture.transcript(), c.line) << c.what;
  }
}

TEST(Outline, IsClosedAtBothCrossingsAndHalfMinorIsItsWidest) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    StagedTrack run(lawParameters(1), c.angleDeg, c.energy, c.hours);
    ASSERT_TRUE(run.cut(0.05));
    const WallProfile wallBefore = run.tf.wall;
    buildOutline(run.tf);
    const OpeningOutline& o = run.tf.outline;
    const ProfileCut& cut = run.tf.cut;
    ASSERT_EQ(o.outlineCount, cut.lastKept - cut.firstKept + 1);
    EXPECT_EQ(o.outlineHalfWidth[1], 0);
    EXPECT_EQ(o.outlineHalfWidth[o.outlineCount], 0);
    const float widest =
        *std::max_element(o.outlineHalfWidth.begin() + 1, o.outlineHalfWidth.end());
    EXPECT_EQ(o.halfMinor, widest);
    EXPECT_GT(o.halfMinor, 0);
    // Positions run along the surface from where the path crosses it, then are centred.
    const double h = run.tf.removedLayer;
    const double theta = run.params.theta;
    const float uncentred = static_cast<float>(
        (h / std::sin(theta) - wallBefore.wallX[cut.firstKept]) / std::cos(theta));
    EXPECT_EQ(o.outlineX[1] + o.outlineCentre, uncentred);
    const auto [low, high] = std::minmax_element(o.outlineX.begin() + 1, o.outlineX.end());
    EXPECT_NEAR(*low + *high, 0, 1e-5);
    for (int j = 1; j <= o.outlineCount; ++j) ASSERT_TRUE(std::isfinite(o.outlineHalfWidth[j]));
  }
}

}  // namespace
}  // namespace korv
