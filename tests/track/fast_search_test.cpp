// The fast searches of track formation against the step-by-step walks they replace: the
// same grid point, the same offset, the same wall, bit for bit.
#include "track/etched_length.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "etch_model/etching_time.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "track/arrival_times.h"
#include "track/coordinate_files.h"
#include "track/deepest_plane.h"
#include "track/track_steps.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::lawParameters;
using testing::StagedTrack;

// Compares the stored bits, so 0.0 and -0.0 differ while a NaN equals an identical NaN, the
// reverse of ==. A float argument is widened to double without loss, so float fields can be
// compared here too.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

RunParameters detectorM() {
  RunParameters p = lawParameters(0);
  p.detector = 'M';
  return p;
}

RunParameters ownLaw1(float a1, float a2, float a3, float a4, float a5) {
  RunParameters p = lawParameters(1);
  p.constantsChoice = 'M';
  // The constants are numbered from 1, as in a1 .. a5, so A[0] is only a filler and a1 lands in
  // A[1].
  p.A = {0, a1, a2, a3, a4, a5};
  return p;
}

RunParameters ownLaw2(float a1, float a2, float a3, float a4) {
  RunParameters p = lawParameters(2);
  p.constantsChoice = 'M';
  // This law takes four constants here; the fifth place is set to 0 so that nothing from
  // lawParameters(2) remains in it.
  p.A = {0, a1, a2, a3, a4, 0};
  return p;
}

// `p` is a copy, so setting its range leaves the caller's set alone, and the walk and the search
// start from the same values. The over-etched flag is compared as well, because equal lengths
// alone would not show that both reached the same verdict.
void expectSameEtchedLength(RunParameters p, double range, double etchTime, const std::string& what) {
  p.particleRange = range;
  const EtchedLengthSearch walk = etchedLengthReference(p, etchTime);
  const EtchedLengthSearch fast = etchedLength(p, etchTime);
  EXPECT_TRUE(sameBits(walk.etchedLength, fast.etchedLength))
      << what << ": walk " << walk.etchedLength << ", search " << fast.etchedLength;
  EXPECT_EQ(walk.overEtched, fast.overEtched) << what;
}

TEST(FastEtchedLength, TheIntegralIsThatOfDint3) {
  // The fixed seed gives the same draws each time with a given standard library, so a failing law
  // and range can be met again.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> range(0.01, 80), fraction(-0.1, 1.2);
  for (int law = 1; law <= 5; ++law) {
    const RunParameters p = lawParameters(law);
    for (int n = 0; n < 200; ++n) {
      const double R = range(random);
      // The upper limit runs from below the start of the path to beyond its end: for R = 10, b
      // lies between -1 and 12.
      const double b = R * fraction(random);
      // Starts below the least value accepted afterwards, so the check on `spread` also fails if
      // the call leaves it untouched.
      double spread = 0;
      EXPECT_TRUE(sameBits(etchingTime(p, R, 0, b), etchingTimeWithSpread(p, R, b, spread))) << law << " " << R;
      EXPECT_GE(spread, 1);
    }
  }
}

// Every law, short and long ranges, times that stop early, near the end and beyond it
// (over-etched), and laws steep enough near the end of the range to make the walk's
// times wobble.
TEST(FastEtchedLength, TheSameGridPointAsTheWalk) {
  struct Case {
    const char* what;
    RunParameters params;
    double range;  // [um]
    double etchTime;  // [h]
  };
  const Case cases[] = {
      {"law 1, typical", lawParameters(1), 29.146, 7},
      {"law 1, shallow", lawParameters(1), 29.146, 0.5},
      {"law 1, time 0", lawParameters(1), 29.146, 0},
      {"law 1, over-etched", lawParameters(1), 29.146, 20},
      {"law 1, just short of the end", lawParameters(1), 12.3, 2.43},
      {"law 2", lawParameters(2), 29.146, 7},
      {"law 2, over-etched", lawParameters(2), 20, 30},
      {"law 3", lawParameters(3), 29.146, 4},
      {"law 4", lawParameters(4), 29.146, 10},
      {"law 4, over-etched", lawParameters(4), 8, 30},
      {"law 5", lawParameters(5), 29.146, 3},
      {"law 5, over-etched", lawParameters(5), 10, 9},
      {"law M", detectorM(), 25, 10},
      {"law M, over-etched", detectorM(), 5, 10},
      {"zero range", lawParameters(1), 0, 1},
      {"steep own law 1 (times wobble)", ownLaw1(10000, 0, 10, 0, 50), 29, 2.0},
      {"steep own law 1, over-etched", ownLaw1(10000, 0, 10, 0, 50), 29, 50},
      {"very steep own law 1", ownLaw1(1e6f, 0, 30, 0, 100), 10, 1.0},
  };
  for (const Case& c : cases) expectSameEtchedLength(c.params, c.range, c.etchTime, c.what);
}

TEST(FastEtchedLength, FarFewerIntegralsThanTheWalk) {
  RunParameters p = lawParameters(1);
  p.particleRange = 29.146;
  const EtchedLengthSearch walk = etchedLengthReference(p, 7);
  const EtchedLengthSearch fast = etchedLength(p, 7);
  // Checked first because the count of integrals says something about the search only if it did
  // not fall back to the walk.
  EXPECT_FALSE(fast.walked);
  // A ratio and not a fixed count: if the search needs 50 integrals, the walk must have needed at
  // least 5000.
  EXPECT_GE(walk.integrals, 100 * fast.integrals) << walk.integrals << " vs " << fast.integrals;
}

// These are the constants, range and time of the over-etched steep case above. That test compares
// the result; this one checks that it came from the walk.
TEST(FastEtchedLength, AnUnresolvedLawIsWalked) {
  RunParameters p = ownLaw1(10000, 0, 10, 0, 50);
  p.particleRange = 29;
  EXPECT_TRUE(etchedLength(p, 50).walked);
}

// A few thousand random parameter sets over every law, own constants included. Ranges
// and times are kept short enough for the walk to stay quick.
TEST(FastEtchedLength, RandomParameterSets) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int walked = 0;
  const int sets = 2000;
  for (int n = 0; n < sets; ++n) {
    RunParameters p;
    // Truncation gives 0 .. 7: a draw of 0.6 gives 4.8, so kind 4 and law 5. Kinds 0 to 4 are the
    // five laws, 5 is detector M, 6 and 7 are own constants for laws 1 and 2.
    const int kind = static_cast<int>(unit(random) * 8);
    if (kind <= 4) {
      p = lawParameters(kind + 1);
    } else if (kind == 5) {
      p = detectorM();
    } else if (kind == 6) {
      // The first and last constants are drawn by their exponent, so each power of ten is equally
      // likely: 1 to 10000 for a1 and 1 to 100 for a5.
      p = ownLaw1(static_cast<float>(std::pow(10, 4 * unit(random))), static_cast<float>(10 * unit(random)),
                  static_cast<float>(3 * unit(random)), static_cast<float>(unit(random)),
                  static_cast<float>(std::pow(10, 2 * unit(random))));
    } else {
      p = ownLaw2(static_cast<float>(unit(random)), static_cast<float>(3 * unit(random)),
                  static_cast<float>(2 * unit(random)), static_cast<float>(unit(random)));
    }
    p.Vb = 0.2 + 3 * unit(random);
    const double range = 0.2 + 4 * unit(random);
    // From well short of the end to beyond it.
    p.particleRange = range;
    // The integral over the whole range divided by Vb is the time at which the end is reached: an
    // integral of 6 with Vb = 1.2 gives 5 h. The factor 1.3 below then allows times up to 6.5 h,
    // so roughly a quarter of the sets go past the end.
    const double timeToEnd = etchingTime(p, range, 0, range) / p.Vb;
    const double etchTime = timeToEnd * 1.3 * unit(random);
    expectSameEtchedLength(p, range, etchTime, "set " + std::to_string(n));
    p.particleRange = range;
    // The comparison above returns nothing, so the search is run once more to learn whether it
    // fell back to the walk.
    walked += etchedLength(p, etchTime).walked ? 1 : 0;
  }
  EXPECT_LT(walked, sets / 2) << walked;  // the search, not the walk, settles most sets
}

TEST(FastWallGrowth, TheSameTimesOnAnyNumberOfThreads) {
  RunParameters p = lawParameters(1);
  p.particleRange = 29.146;
  std::vector<double> pathPos(5001);
  // Points are numbered from 1 and place 0 stays 0. Point 1 lies at 0 and point 5000 one step
  // short of 26.131, at about 26.1258.
  for (std::size_t i = 1; i < pathPos.size(); ++i) pathPos[i] = 26.131 * (i - 1) / 5000.0;
  const std::vector<double> reference = arrivalTimesReference(p, pathPos, 5000);
  // 5000 points cannot be split into equal shares for 3 or 7 threads, so uneven shares are covered
  // as well as even ones.
  for (int threads : {1, 2, 3, 7, 0}) {
    RunScope scope;
    scope.threads = threads;
    const std::vector<double> times = arrivalTimes(p, pathPos, 5000, scope);
    // Must hold before the loop, which indexes the reference by the size of `times`.
    ASSERT_EQ(times.size(), reference.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      ASSERT_TRUE(sameBits(times[i], reference[i])) << threads << " threads, point " << i;
    }
  }
}

TEST(FastWallGrowth, AWorkersErrorEndsTheRunInTheCallingThread) {
  RunParameters p = lawParameters(9);  // no such law: every integral throws
  p.particleRange = 10;
  std::vector<double> pathPos(2001, 1.0);
  RunScope scope;
  scope.threads = 4;
  // An exception that leaves a std::thread's own function ends the whole process, so this passes
  // only if the error is carried over and thrown again in the calling thread.
  EXPECT_THROW(arrivalTimes(p, pathPos, 2000, scope), RunError);
}

// Whole track formations up to the wall points, oblique and perpendicular, on the
// surface and below it, with the literal steps and the fast ones.
TEST(FastTrackFormation, TheSameWallAndPlanes) {
  struct Case {
    RunParameters params;
    double angle;   // [deg]
    float energy;   // [MeV]
    double hours;
    double pointStep;  // [um]
  };
  // Some rows repeat a track with another point step: the first two differ only in 0.05 against
  // 0.01, the same wall sampled five times as finely.
  const Case cases[] = {
      {lawParameters(1), 60, 5, 7, 0.05},   {lawParameters(1), 60, 5, 7, 0.01},
      {lawParameters(1), 30, 5, 7, 0.1},    {lawParameters(1), 90, 5, 7, 0.05},
      {lawParameters(1), 45, 2, 12, 0.05},  {lawParameters(2), 50, 4, 6, 0.05},
      {lawParameters(3), 70, 5, 5, 0.1},    {lawParameters(4), 60, 6, 8, 0.05},
      {lawParameters(5), 40, 3, 4, 0.1},    {detectorM(), 60, 4, 6, 0.05},
      {lawParameters(1), 20, 5, 3, 0.1},    {lawParameters(1), 89, 1, 10, 0.001},
      {lawParameters(1), 60, 1, 10, 0.01},  {lawParameters(1), 35, 3, 15, 0.05},
      {lawParameters(1), 50, 2, 6, 0.05},   {lawParameters(4), 45, 2, 12, 0.01},
  };
  for (const Case& c : cases) {
    // Runs the stages in the order they depend on each other and returns early when one reports
    // that the run ends, leaving the state reached so far. Only `literal` differs between the two
    // builds of a case.
    auto build = [&](bool literal) {
      // Held by pointer because the run's fixture owns a TempDir, which can be neither copied nor
      // moved.
      auto run = std::make_unique<StagedTrack>(c.params, c.angle, c.energy, c.hours, "\n\n\n");
      // Set before the first trackSteps call, since each of those calls is given this scope to
      // choose its steps from.
      run->fixture.platform->scope.literal = literal;
      run->planeCounts(10, 20);
      openTrackFiles(run->tf.files, run->fixture.dir.path(), false);
      if (!run->start()) return run;
      findEtchedLength(run->params, run->tf, trackSteps(run->platform().scope));
      // The case supplies the step itself, after the etched length is known and before the path is
      // sampled with it.
      run->tf.growth.pointStep = c.pointStep;
      if (!samplePath(run->platform(), run->params, run->tf)) return run;
      growWall(run->params, run->tf, trackSteps(run->platform().scope));
      // Above 90 degrees the && stops before cutProfile is called, so the track keeps its wall but
      // gets no profile.
      if (run->tf.theta <= kPi / 2 && cutProfile(run->platform(), run->tf)) {
        measureMajorAxis(run->tf);
        measureProfileExtent(run->tf);
        toSurfaceFrame(run->platform(), run->tf);
        // Only an oblique track gets an outline here; at exactly kPi / 2 this is passed over and
        // the wall points are still built.
        if (run->tf.theta < kPi / 2) buildOutline(run->tf);
        buildWallPoints(run->tf, trackSteps(run->platform().scope));
      }
      return run;
    };
    const auto literal = build(true);
    const auto fast = build(false);
    const std::string what = std::to_string(c.angle) + " deg, " + std::to_string(c.energy) + " MeV";
    ASSERT_TRUE(sameBits(literal->tf.growth.etchedLength, fast->tf.growth.etchedLength)) << what;
    // Equal counts are required before the loop, which uses the literal run's N to index both
    // walls from 1. When N is 0 the loop compares nothing.
    ASSERT_EQ(literal->tf.growth.N, fast->tf.growth.N) << what;
    for (int i = 1; i <= literal->tf.growth.N; ++i) {
      ASSERT_TRUE(sameBits(literal->tf.wall.wallX[i], fast->tf.wall.wallX[i])) << what << " " << i;
      ASSERT_TRUE(sameBits(literal->tf.wall.wallY[i], fast->tf.wall.wallY[i])) << what << " " << i;
    }
    EXPECT_TRUE(sameBits(literal->tf.planes.planeExtent, fast->tf.planes.planeExtent)) << what;
    // The literal walk over every wall point: only where it is quick.
    if (c.angle < 90 && literal->tf.growth.N > 0 && literal->tf.growth.N < 5000) {
      // Both functions work on the literal run's state, so a difference here can come only from
      // the search for the deepest plane and not from an earlier stage.
      EXPECT_TRUE(sameBits(deepestPlaneReference(literal->tf), deepestPlane(literal->tf)))
          << what;
    }
  }
}

}  // namespace
}  // namespace korv
