// Growth of the track wall: admission, start point, etched length, sampling and the wall.
#include "track/wall_growth.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "etch_model/etch_rate.h"
#include "etch_model/etching_time.h"
#include "io/number_format.h"
#include "model/angles.h"
#include "model/constants.h"
#include "model/float_checks.h"
#include "model/run_error.h"
#include "parallel/parallel_chunks.h"
#include "track/walk_step.h"

namespace korv {
namespace {

// Grows the wall of one track as a chain of steps that hand their results on in tf.growth. The
// peak ratio decides admission, the start search may lower the range, removed layer and etching
// time, the etched length follows from those, and the fineness divides that length into the path
// points from which growWall builds the wall. The order matters, since later steps read fields
// that earlier ones set. The wall arrays count from 1, with the tip points, when there are any,
// after the main ones.
constexpr float kPeakScanStep = 0.01f;      // residual-range step of the peak scan [um]
constexpr float kPeakScanEnd = 10.0f;       // [um]
constexpr float kLowestEnergy = 0.1f;       // below it no track is admitted [MeV]
// The start search steps by the single-precision 0.01, added in double precision.
constexpr double kStartStep = static_cast<double>(0.01f);  // [um]
constexpr double kVeryFineStep = 0.01;       // [um]
constexpr double kVeryFineSteepStep = 0.005;  // above 88 degrees [um]
constexpr double kMediumStep = 0.05;         // [um]
constexpr double kCoarseStep = 0.1;          // [um]
constexpr double kSteepDivisor = 5;          // above 85 degrees the step is five times finer
constexpr double kFineDivisor = 100;         // the fine stretch near the end is sampled 100 times finer
constexpr int kTipPoints = 10;
// Fewer path points than this per thread are grown faster on one.
constexpr long long kFewestPointsPerThread = 512;

// Etching time [h] from the start point to path position b.
double hoursTo(const RunParameters& params, double b) {
  return etchingTime(params, params.particleRange, 0, b) / params.Vb;
}

// Takes the count as a double because it may be too large for an int.
void tooManyPoints(double count) {
  throw RunError("the track wall would need " + formatFree(count) +
                 " points, more than the " + std::to_string(kMaxPoints) +
                 " that fit in memory; choose a coarser graph");
}

}  // namespace

void scanPeakRatio(const RunParameters& params, WallGrowth& growth) {
  float y = 0;
  // Starts below any real ratio so that the pass at y = 0 already sets both peak fields.
  growth.peakRatio = -1;
  do {
    const double V = etchRateRatio(params, y);
    if (V > growth.peakRatio) {
      growth.peakRatio = static_cast<float>(V);
      growth.peakResidual = y;
    }
    // The sum is kept in single precision, so its rounding accumulates and the residual ranges are
    // not exact multiples of 0.01.
    y += kPeakScanStep;
  } while (y <= kPeakScanEnd);
}

bool admitTrack(WallGrowth& growth, float energy, double theta) {
  // Needs scanPeakRatio first. A peak of 2 gives arcsin(0.5), 30 degrees; a peak of 0.8 would give
  // 1.25, which the clamp lowers to 1, so the angle is 90 degrees instead of NaN.
  growth.criticalAngle = std::asin(std::clamp(1.0f / growth.peakRatio, -1.0f, 1.0f));
  return theta >= growth.criticalAngle && energy >= kLowestEnergy;
}

void computeTimeToEnd(const RunParameters& params, WallGrowth& growth) {
  growth.timeToEnd = static_cast<float>(hoursTo(params, params.particleRange));
}

void reportTimeToEnd(Platform& platform, const RunParameters& params, WallGrowth& growth) {
  computeTimeToEnd(params, growth);
  // A bulk etch rate of 0 makes the time infinite: the run ends here, before it is shown.
  checkFloatingPoint("the etching time along the range");
  platform.window.writeLine((FreeLine() << " TIMEC" << growth.timeToEnd).str());
}

TrackStart findTrackStart(Platform& platform, TrackQuestions& questions, RunParameters& params,
                          TrackFormation& tf) {
  WallGrowth& g = tf.growth;
  const double sinTheta = std::sin(tf.theta);
  const float VR = static_cast<float>(etchRateRatio(params, params.particleRange));
  if (VR * sinTheta >= 1) return TrackStart::kOnSurface;

  platform.window.writeLine("TRACK FORMATION DOES NOT START ON THE ORIGINAL DETECTOR SURFACE");
  g.startShift = 0;
  // Moving down the path shortens the residual range, so V is taken at the range less the shift.
  // The loop ends at the first grid step where V sin(theta) is no longer below 1.
  while (etchRateRatio(params, params.particleRange - g.startShift) * sinTheta < 1) {
    g.startShift = stepWalk(g.startShift, kStartStep, "the search for the start of the track");
    // Leaves before the range, removed layer or etching time is touched.
    if (!(g.startShift < params.particleRange)) return TrackStart::kNoTrack;
  }
  // The shift runs along the path and the depth is its vertical part: 2 um at 30 degrees lies 1 um
  // deep.
  g.startDepth = static_cast<float>(sinTheta * g.startShift);
  // A start exactly at the post-etched surface counts as no development too.
  if (!(tf.removedLayer > g.startDepth)) {
    pause(platform.window, questions, "THERE IS NOT TRACK DEVELOPMENT - PRESS ENTER");
    return TrackStart::kNoDevelopment;
  }
  // From here on path positions count from the new start. Layer and time drop together: with Vb =
  // 2, a depth of 1 um takes 1 um off the layer and 0.5 h off the time. The time to the end is
  // recomputed last because it integrates over the lowered range.
  params.particleRange -= g.startShift;
  tf.removedLayer -= g.startDepth;
  tf.etchTime -= g.startDepth / params.Vb;  // bulk etching needs this long to reach the start
  computeTimeToEnd(params, g);
  return TrackStart::kBelowSurface;
}

void findEtchedLength(const RunParameters& params, TrackFormation& tf, const TrackSteps& steps) {
  // Uses the etching time as findTrackStart left it, so it must run after that search.
  const EtchedLengthSearch s = steps.etchedLength(params, tf.etchTime);
  tf.growth.etchedLength = s.etchedLength;
  tf.growth.overEtched = s.overEtched;
}

void takeFineness(Window& w, TrackQuestions& questions, TrackFormation& tf) {
  const float answer = questions.fineness();
  double& step = tf.growth.pointStep;
  if (answer == 1) {
    step = tf.theta * 180 / kPi > 88 ? kVeryFineSteepStep : kVeryFineStep;
  } else if (answer == 2) {
    step = kMediumStep;
  } else if (answer == 3) {
    step = kCoarseStep;
  } else {
    step = kVeryFineStep;
    w.writeLine("PLOT THE FINEST GRAPH");
  }
  // Applies on top of the choice above: at 89 degrees answer 1 gives 0.005 / 5 = 0.001 um, and at
  // 86 degrees answer 2 gives 0.05 / 5 = 0.01 um.
  if (tf.theta > kPi * 85 / 180) step /= kSteepDivisor;
}

bool samplePath(Platform& platform, const RunParameters& params, TrackFormation& tf) {
  WallGrowth& g = tf.growth;
  const double halfPeak = 0.5 * g.peakResidual;
  // True when the residual range at the etched end is no more than half the peak's, where V can
  // change quickly; that last half-peak length is then sampled finely.
  const bool fineEnd = !(params.particleRange - halfPeak > g.etchedLength);
  const double coarseLength = fineEnd ? g.etchedLength - halfPeak : g.etchedLength;
  const double coarseIntervals = coarseLength / g.pointStep;
  const double fineIntervals = fineEnd ? halfPeak / (g.pointStep / kFineDivisor) : 0;
  // Tested on doubles before the casts below, since converting a value too large for an int is
  // undefined. The tip points are counted even when the path will have none.
  if (coarseIntervals + fineIntervals + kTipPoints + 1 > static_cast<double>(kMaxPoints)) {
    tooManyPoints(coarseIntervals + fineIntervals + kTipPoints + 1);
  }
  g.coarseCount = static_cast<int>(coarseIntervals);
  g.fineCount = static_cast<int>(fineIntervals);
  // Also catches an etched length shorter than the fine stretch, whose coarse length is negative,
  // and keeps the divisions below from dividing by zero.
  if (g.coarseCount <= 0 || (fineEnd && g.fineCount <= 0)) {
    platform.window.writeLine("THE ETCHED LENGTH IS TOO SHORT FOR THIS FINENESS");
    return false;
  }
  // The count was cut to a whole number, so the spacing is stretched to end exactly on the length:
  // 10.02 um at a step of 0.1 gives 100 intervals of 0.1002 um.
  g.coarseSpacing = coarseLength / g.coarseCount;
  if (fineEnd) {
    g.fineSpacing = halfPeak / g.fineCount;
    g.tipCount = kTipPoints;
    g.mainCount = g.coarseCount + g.fineCount + 1;
  } else {
    g.fineCount = 0;
    g.fineSpacing = 0;
    g.tipCount = 0;
    g.mainCount = g.coarseCount + 1;
  }
  g.N = g.mainCount + g.tipCount;
  platform.window.writeLine((FreeLine() << " PROGRAM CALCULATES " << g.N
                                        << " POINTS COORDINATES ON THE TRACK WALL")
                                .str());

  WallProfile& w = tf.wall;
  // One element more than N, as element 0 is unused.
  const auto size = static_cast<std::size_t>(g.N) + 1;
  for (auto* v : {&w.pathPos, &w.residualRange, &w.ratio, &w.envelopeAngle, &w.wallX, &w.wallY,
                  &w.wallYNeg, &w.surfaceY}) {
    v->assign(size, 0.0);
  }
  w.pathPos[1] = 0;
  for (int i = 2; i <= g.coarseCount + 1; ++i) w.pathPos[i] = (i - 1) * g.coarseSpacing;
  // Continues from the last coarse point, which both stretches share; without a fine stretch the
  // loop is empty.
  for (int i = g.coarseCount + 2; i <= g.mainCount; ++i) {
    w.pathPos[i] = w.pathPos[g.coarseCount + 1] + (i - g.coarseCount - 1) * g.fineSpacing;
  }
  for (int i = 1; i <= g.mainCount; ++i) w.residualRange[i] = params.particleRange - w.pathPos[i];
  return true;
}

void growWall(const RunParameters& params, TrackFormation& tf, const TrackSteps& steps) {
  WallGrowth& g = tf.growth;
  WallProfile& w = tf.wall;
  const double h = tf.removedLayer;
  const double cosTheta = std::cos(tf.theta);
  const double tanTheta = std::tan(tf.theta);
  // Every path point on its own: its etch-rate ratio and envelope, its arrival time (one
  // integral each), then its wall point.
  const int threads = steps.scope.workers(g.mainCount, kFewestPointsPerThread);
  runBlocks(1, g.mainCount, threads, [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      // A ratio below 1 is raised to 1, which puts the envelope angle at 90 degrees and the wall
      // point on the path's axis.
      w.ratio[i] = std::max(etchRateRatio(params, w.residualRange[i]), 1.0);
      w.envelopeAngle[i] = clampedAsin(1 / w.ratio[i]);
    }
  });
  // Called between the two parallel passes, as the wall points need every arrival time.
  const std::vector<double> times = steps.arrivalTimes(params, w.pathPos, g.mainCount, steps.scope);
  // The radius dissolved at point i since the etchant arrived there.
  auto dissolved = [&](int i) { return params.Vb * (tf.etchTime - times[static_cast<std::size_t>(i)]); };
  runBlocks(1, g.mainCount, threads, [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      const double rho = dissolved(i);
      // The wall touches each etched circle at its envelope angle: at path position 5 with radius
      // 3 and V = 2, the angle is 30 degrees and the point is (6.5, 2.6).
      w.wallX[i] = w.pathPos[i] + rho * std::sin(w.envelopeAngle[i]);
      w.wallY[i] = rho * std::cos(w.envelopeAngle[i]);
      w.wallYNeg[i] = -w.wallY[i];
      // Height of the post-etched surface in the track's own axes. It meets the axis at h /
      // sin(theta): for h = 6 at 30 degrees, at x = 12.
      w.surfaceY[i] = h / cosTheta - tanTheta * w.wallX[i];
    }
  });
  g.lastRadius = g.mainCount >= 1 ? dissolved(g.mainCount) : 0;
  if (g.tipCount != kTipPoints) return;

  // The last circle closes the profile between the last two envelope angles.
  const int m = g.mainCount;
  const int n = g.N;
  const double delta = (w.envelopeAngle[m] - w.envelopeAngle[m - 1]) / (kTipPoints + 1);
  // Saves the last main point at the very end before the loop below overwrites index m with the
  // arc's first point.
  w.wallX[n] = w.wallX[m];
  w.wallY[n] = w.wallY[m];
  w.surfaceY[n] = w.surfaceY[m];
  w.wallYNeg[n] = -w.wallY[n];
  for (int j = 1; j <= kTipPoints; ++j) {
    const int i = m + j - 1;
    // Ten angles strictly between the last two: 20 and 31 degrees give 21 to 30, and the saved
    // point holds 31.
    const double a = w.envelopeAngle[m - 1] + j * delta;
    w.wallX[i] = g.etchedLength + g.lastRadius * std::sin(a);
    w.wallY[i] = g.lastRadius * std::cos(a);
    w.wallYNeg[i] = -w.wallY[i];
    if (tf.theta < kPi / 2) w.surfaceY[i] = h / cosTheta - tanTheta * w.wallX[i];
  }
}

}  // namespace korv
