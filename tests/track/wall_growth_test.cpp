// Wall growth: admission, start search, etched length, fineness, sampling and the wall.
#include "track/wall_growth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "etch_model/etching_time.h"
#include "model/run_error.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::flatLaw;
using testing::isClose;
using testing::lawParameters;
using testing::radians;
using testing::StagedTrack;

TEST(Admission, PeakRatioSetsTheCriticalAngle) {
  const RunParameters p = flatLaw(0.5f);
  WallGrowth g;
  scanPeakRatio(p, g);
  EXPECT_EQ(g.peakRatio, 1.5f);
  // The scan finds the peak only: the critical angle is admitTrack's to compute from it, so
  // the record still holds the 0 it starts with.
  EXPECT_EQ(g.criticalAngle, 0.0f);
  EXPECT_FALSE(admitTrack(g, 5.0f, radians(40)));
  EXPECT_NEAR(g.criticalAngle * 180 / std::numbers::pi, 41.81, 0.01);
  EXPECT_EQ(g.criticalAngle, std::asin(1.0f / 1.5f));
  EXPECT_TRUE(admitTrack(g, 5.0f, radians(45)));
  // Below 0.1 MeV no track, whatever the angle.
  EXPECT_FALSE(admitTrack(g, 0.05f, radians(90)));
  EXPECT_TRUE(admitTrack(g, 0.1f, radians(90)));
}

TEST(Admission, TheFirstOfEqualMaximaStays) {
  // V = 1.5 from about 0.02 um on: the peak residual is where 1.5 is first met in single.
  const RunParameters p = flatLaw(0.5f);
  WallGrowth g;
  scanPeakRatio(p, g);
  EXPECT_LT(g.peakResidual, 0.1);
  EXPECT_GT(etchRateRatio(p, g.peakResidual), 1.4999);
}

TEST(TrackStart, StartsOnTheSurfaceWhenVSinThetaReachesOne) {
  StagedTrack run(flatLaw(0.2f), 90, 5.0f, 7);
  ASSERT_TRUE(run.start());
  EXPECT_EQ(run.tf.removedLayer, 1.2 * 7);
  EXPECT_EQ(run.tf.growth.startDepth, 0.0f);
  EXPECT_EQ(run.fixture.transcript().find("DOES NOT START"), std::string::npos);
}

TEST(TrackStart, AConstantVBelowOneOverSinThetaGivesNoTrack) {
  // 1.2 sin 50 = 0.92: no path point will do.
  StagedTrack run(flatLaw(0.2f), 50, 5.0f, 7);
  EXPECT_FALSE(run.start());
  EXPECT_NE(run.fixture.transcript().find(
                "TRACK FORMATION DOES NOT START ON THE ORIGINAL DETECTOR SURFACE\n"),
            std::string::npos);
  EXPECT_EQ(run.tf.removedLayer, 1.2 * 7);
}

TEST(TrackStart, BelowTheSurfaceLowersRangeLayerAndTime) {
  // Law 1 at 8 MeV: V at the entry is about 1.28, 1.28 sin 50 < 1.
  StagedTrack run(lawParameters(1), 50, 8.0f, 7);
  const double sinTheta = std::sin(run.params.theta);
  loadRangeTable(run.platform(), 'C', run.tf.rangeTable);
  const double fullRange = rangeAtEnergy(run.tf.rangeTable, 8.0f);
  ASSERT_TRUE(run.start());
  const WallGrowth& g = run.tf.growth;
  EXPECT_NE(run.fixture.transcript().find("DOES NOT START ON THE ORIGINAL"), std::string::npos);
  // The start is the first point of the single-precision 0.01 grid where V sin(theta) >= 1.
  EXPECT_GE(etchRateRatio(run.params, fullRange - g.startShift) * sinTheta, 1);
  EXPECT_LT(etchRateRatio(run.params, fullRange - (g.startShift - 0.01)) * sinTheta, 1);
  EXPECT_EQ(g.startDepth, static_cast<float>(sinTheta * g.startShift));
  EXPECT_EQ(run.params.particleRange, fullRange - g.startShift);
  EXPECT_EQ(run.tf.removedLayer, 1.2 * 7 - g.startDepth);
  EXPECT_EQ(run.tf.etchTime, 7 - g.startDepth / 1.2);
  EXPECT_EQ(g.timeToEnd,
            static_cast<float>(etchingTime(run.params, run.params.particleRange, 0,
                                     run.params.particleRange) / 1.2));
}

TEST(TrackStart, AStartBelowThePostEtchedSurfaceIsNoDevelopment) {
  StagedTrack run(lawParameters(1), 50, 8.0f, 1, "\n");
  EXPECT_FALSE(run.start());
  EXPECT_NE(run.fixture.transcript().find("THERE IS NOT TRACK DEVELOPMENT - PRESS ENTER\n"),
            std::string::npos);
  EXPECT_EQ(run.tf.removedLayer, 1.2);  // unchanged
  EXPECT_EQ(run.tf.etchTime, 1);
}

TEST(EtchedLength, IsTheLastGridPointReachedInTime) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.start());
  findEtchedLength(run.params, run.tf);
  const WallGrowth& g = run.tf.growth;
  ASSERT_FALSE(g.overEtched);
  auto hours = [&](double b) {
    return static_cast<float>(etchingTime(run.params, run.params.particleRange, 0, b) / 1.2);
  };
  EXPECT_LT(hours(g.etchedLength), 7);
  EXPECT_GE(hours(g.etchedLength + 0.001), 7);
  const double steps = g.etchedLength / 0.001;
  EXPECT_NEAR(steps, std::round(steps), 1e-6);
}

TEST(EtchedLength, ALongEtchingReachesTheEndOfTheRange) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 20);
  ASSERT_TRUE(run.start());
  findEtchedLength(run.params, run.tf);
  EXPECT_TRUE(run.tf.growth.overEtched);
  EXPECT_EQ(run.tf.growth.etchedLength, run.params.particleRange);
}

struct FinenessCase {
  const char* answer;
  double angleDeg;
  double pointStep;
  bool finestLine;
};

TEST(Fineness, TheAnswerAndTheAngleChooseTheStep) {
  const FinenessCase cases[] = {
      {"2", 60, 0.05, false}, {"1", 89, 0.001, false}, {"7", 30, 0.01, true},
      {"1", 60, 0.01, false}, {"1", 87, 0.002, false}, {"3", 86, 0.02, false},
      {"1.5", 45, 0.01, true}, {",", 45, 0.01, true},  // a null answer is no answer
  };
  for (const FinenessCase& c : cases) {
    StagedTrack run(lawParameters(1), c.angleDeg, 5.0f, 7, std::string(c.answer) + "\n");
    takeFineness(run.window(), run.questions(), run.tf);
    EXPECT_DOUBLE_EQ(run.tf.growth.pointStep, c.pointStep) << c.answer << " at " << c.angleDeg;
    const std::string lines =
        " FOR VERY FINE GRAPH TYPE 1\n FOR MEDIUM FINE GRAPH TYPE 2\n FOR COARSE GRAPH TYPE 3\n";
    EXPECT_EQ(run.fixture.transcript(), lines + (c.finestLine ? "PLOT THE FINEST GRAPH\n" : ""));
  }
}

TEST(Fineness, AWordIsAnInputError) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7, "fine\n");
  EXPECT_THROW(takeFineness(run.window(), run.questions(), run.tf), RunError);
}

TEST(SamplePath, StoppingShortOfTheEndSamplesCoarselyOnly) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.grow(0.05));
  const WallGrowth& g = run.tf.growth;
  ASSERT_GT(run.params.particleRange - 0.5 * g.peakResidual, g.etchedLength);
  EXPECT_EQ(g.coarseCount, static_cast<int>(g.etchedLength / 0.05));
  EXPECT_EQ(g.tipCount, 0);
  EXPECT_EQ(g.N, g.coarseCount + 1);
  EXPECT_NE(run.fixture.transcript().find(" PROGRAM CALCULATES " + std::to_string(g.N) +
                                          " POINTS COORDINATES ON THE TRACK WALL\n"),
            std::string::npos);
  const WallProfile& w = run.tf.wall;
  EXPECT_EQ(w.pathPos[1], 0);
  EXPECT_EQ(w.pathPos[g.mainCount], g.coarseCount * g.coarseSpacing);
  EXPECT_TRUE(isClose(g.etchedLength, w.pathPos[g.mainCount], 1e-12));
}

TEST(SamplePath, OverEtchingSamplesTheEndFinelyAndClosesWithTenArcPoints) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 20);
  ASSERT_TRUE(run.grow(0.05));
  const WallGrowth& g = run.tf.growth;
  const WallProfile& w = run.tf.wall;
  ASSERT_TRUE(g.overEtched);
  EXPECT_EQ(g.tipCount, 10);
  EXPECT_EQ(g.fineCount, static_cast<int>(0.5 * g.peakResidual / (0.05 / 100)));
  EXPECT_EQ(g.N, g.coarseCount + g.fineCount + 1 + 10);
  EXPECT_TRUE(isClose(g.etchedLength, w.pathPos[g.mainCount], 1e-9));
  // The arc lies on the last circle, at angles evenly between the last two envelope angles.
  const int m = g.mainCount;
  const double delta = (w.envelopeAngle[m] - w.envelopeAngle[m - 1]) / 11;
  for (int j = 1; j <= 10; ++j) {
    const int i = m + j - 1;
    const double dx = w.wallX[i] - g.etchedLength;
    EXPECT_TRUE(isClose(g.lastRadius, std::hypot(dx, w.wallY[i]), 1e-12)) << "arc point " << j;
    EXPECT_TRUE(isClose(w.envelopeAngle[m - 1] + j * delta, std::atan2(dx, w.wallY[i]), 1e-9));
    EXPECT_EQ(w.wallYNeg[i], -w.wallY[i]);
  }
  // The range is over-etched: V = 1 at its end, so the last point is the tip on the path.
  EXPECT_EQ(w.envelopeAngle[m], std::numbers::pi / 2);
  EXPECT_EQ(w.wallX[g.N], w.pathPos[m] + g.lastRadius);
  EXPECT_NEAR(w.wallY[g.N], 0, 1e-12);
}

TEST(SamplePath, AnEtchedLengthShorterThanTheStepEndsTrackFormation) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 0.02);
  EXPECT_FALSE(run.grow(0.1));
  EXPECT_NE(run.fixture.transcript().find("THE ETCHED LENGTH IS TOO SHORT FOR THIS FINENESS\n"),
            std::string::npos);
}

TEST(SamplePath, AWallTooLargeForMemoryIsRefusedBeforeAllocation) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.start());
  findEtchedLength(run.params, run.tf);
  run.tf.growth.pointStep = 1e-9;
  EXPECT_THROW((void)samplePath(run.platform(), run.params, run.tf), RunError);
  EXPECT_TRUE(run.tf.wall.wallX.empty());
}

// The post-etched surface in the frame of the path (x along it, y across it): the points
// at depth h, x sin(theta) + y cos(theta) = h.
void expectTheSurfaceLine(const StagedTrack& run) {
  const WallProfile& w = run.tf.wall;
  const double h = run.tf.removedLayer;
  const double theta = run.params.theta;
  for (int i = 1; i <= run.tf.growth.mainCount; ++i) {
    EXPECT_EQ(w.surfaceY[i], h / std::cos(theta) - std::tan(theta) * w.wallX[i]) << "point " << i;
  }
}

// With a constant V the etchant reaches depth x along the path after x / (V Vb) hours and
// the tip after T: it stands at L = V Vb T. A circle of radius Vb (T - x / (V Vb)) grows from
// every path point; their envelope is the cone with its apex at the tip and the half-angle
// asin(1 / V), touched by each circle where its radius meets the cone at a right angle.
TEST(GrowWall, AConstantRatioGrowsAConeOfHalfAngleArcsinOneOverV) {
  struct Case {
    float rise;  // V = 1 + rise
    double angleDeg;
    double hours;
  };
  for (const Case& c : {Case{0.5f, 60, 7}, Case{2.0f, 45, 4}}) {
    SCOPED_TRACE(::testing::Message() << "V = " << 1 + c.rise << " at " << c.angleDeg << " degrees");
    StagedTrack run(flatLaw(c.rise), c.angleDeg, 5.0f, c.hours);
    ASSERT_TRUE(run.grow(0.05));
    const WallProfile& w = run.tf.wall;
    const double V = 1 + c.rise, Vb = run.params.Vb;
    const double tip = V * Vb * c.hours;  // [um]
    const double halfAngle = std::asin(1 / V);
    ASSERT_LT(w.pathPos[run.tf.growth.mainCount], tip);
    for (int i = 1; i <= run.tf.growth.mainCount; ++i) {
      const double x = w.pathPos[i];
      EXPECT_EQ(w.ratio[i], V) << "point " << i;
      EXPECT_TRUE(isClose(halfAngle, w.envelopeAngle[i], 1e-15)) << "point " << i;
      EXPECT_TRUE(isClose(Vb * c.hours - x / V, std::hypot(w.wallX[i] - x, w.wallY[i]), 1e-12)) << "point " << i;
      EXPECT_TRUE(isClose((tip - w.wallX[i]) * std::tan(halfAngle), w.wallY[i], 1e-12)) << "point " << i;
      EXPECT_EQ(w.wallYNeg[i], -w.wallY[i]);
    }
    expectTheSurfaceLine(run);
  }
}

// Where V changes along the path the wall is still the envelope of the etched circles: each
// main point lies on the circle dissolved since the etchant reached its path point, and the
// wall runs there at a right angle to that circle's radius. The wall's direction is taken as
// the chord between the neighbouring points: its curvature over two 0.05 um steps leaves a
// cosine of about 5e-5 against the radius, where the angle of a neighbouring point's circle
// would leave about 1e-3.
TEST(GrowWall, AChangingRatioKeepsTheWallOnTheEnvelopeOfTheEtchedCircles) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.grow(0.05));
  const WallProfile& w = run.tf.wall;
  const double R = run.params.particleRange, Vb = run.params.Vb;
  const int mainCount = run.tf.growth.mainCount;
  constexpr double kRightAngle = 2e-4;  // the largest cosine between chord and radius
  for (int i = 1; i <= mainCount; ++i) {
    const double x = w.pathPos[i];
    const double arrival = etchingTime(run.params, R, 0, x) / Vb;  // [h]
    const double rx = w.wallX[i] - x, ry = w.wallY[i];
    EXPECT_TRUE(isClose(Vb * (7 - arrival), std::hypot(rx, ry), 1e-12)) << "point " << i;
    EXPECT_EQ(w.ratio[i], std::max(1.0, etchRateRatio(run.params, w.residualRange[i]))) << "point " << i;
    EXPECT_TRUE(isClose(1.0, w.ratio[i] * std::sin(w.envelopeAngle[i]), 1e-15)) << "point " << i;
    if (i == 1 || i == mainCount) continue;
    const double cx = w.wallX[i + 1] - w.wallX[i - 1], cy = w.wallY[i + 1] - w.wallY[i - 1];
    const double cosine = std::abs(cx * rx + cy * ry) / (std::hypot(cx, cy) * std::hypot(rx, ry));
    EXPECT_LT(cosine, kRightAngle) << "point " << i;
  }
  expectTheSurfaceLine(run);
}

}  // namespace
}  // namespace korv
