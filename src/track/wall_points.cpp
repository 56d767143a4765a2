// The wall sampled on horizontal planes: the counts, the plane points and the rings.
#include "track/wall_points.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_format.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "parallel/parallel_chunks.h"
#include "track/coordinate_files.h"
#include "track/plane_crossing.h"
#include "track/ring_layout.h"
#include "track/wall_radius.h"

namespace korv {
namespace {

// Fewer plane points than this per thread are found faster on one.
constexpr long long kFewestPlanePointsPerThread = 2048;

// The first wall point (searched from 1, at most N) whose wallX exceeds x.
int firstWallPointBeyond(const WallProfile& w, int N, double x) {
  int j = 1;
  while (j < N && !(w.wallX[j] > x)) ++j;
  return j;
}

// The wall radius at plane position z, perpendicular incidence.
double wallRadiusAlongAxis(const WallProfile& w, int N, double z) {
  int j = firstWallPointBeyond(w, N, z);
  if (j == 1) j = 2;
  if (w.wallX[j] == w.wallX[j - 1]) return w.wallY[j];
  return w.wallY[j - 1] -
         (w.wallY[j - 1] - w.wallY[j]) / (w.wallX[j] - w.wallX[j - 1]) * (z - w.wallX[j - 1]);
}

// The crossings A and B of the plane at depth d with the wall (track frame).
struct PlaneCrossings {
  double xA = 0, yA = 0, xB = 0, yB = 0;
};

PlaneCrossings crossPlane(const TrackFormation& tf, double d) {
  const WallProfile& w = tf.wall;
  const int N = tf.growth.N;
  const double theta = tf.theta;
  const double planeAtZero = d / std::cos(theta);
  const double tanTheta = std::tan(theta);
  auto above = [&](int i, const std::vector<double>& y) {
    return planeAtZero - w.wallX[i] * tanTheta >= y[i];
  };
  PlaneCrossings c;
  // The first crossing goes at most to N; a stop at point 1 can come only from rounding.
  int i = 2;
  while (i < N && above(i, w.wallY)) ++i;
  planeCrossing(d, theta, w.wallX[i - 1], w.wallY[i - 1], w.wallX[i], w.wallY[i], c.xA, c.yA);

  while (i < N && above(i, w.wallYNeg)) ++i;
  if (i < N) {
    planeCrossing(d, theta, w.wallX[i - 1], w.wallYNeg[i - 1], w.wallX[i], w.wallYNeg[i],
                         c.xB, c.yB);
    return c;
  }
  int k = N;
  while (k >= 1 && above(k, w.wallY)) --k;
  if (k < 1) {
    // The plane touches the wall only at its tip: the ring collapses onto the first crossing.
    c.xB = c.xA;
    c.yB = c.yA;
  } else if (k == N) {
    // The last wall point is below the plane: the plane crosses the stretch that closes
    // the profile from the +y to the -y wall at that point.
    planeCrossing(d, theta, w.wallX[N], w.wallY[N], w.wallX[N], w.wallYNeg[N], c.xB, c.yB);
  } else {
    planeCrossing(d, theta, w.wallX[k], w.wallY[k], w.wallX[k + 1], w.wallY[k + 1], c.xB,
                         c.yB);
  }
  return c;
}

void buildOblique(TrackFormation& tf, const TrackSteps& steps) {
  PlaneTable& planes = tf.planes;
  const int N = tf.growth.N;
  const int P = planes.pointsPerIntersection;
  const double h = tf.removedLayer;
  const double sinTheta = std::sin(tf.theta);
  const double cosTheta = std::cos(tf.theta);
  const double tanTheta = std::tan(tf.theta);
  const KeptProfile& kept = tf.kept;
  const double largestX =
      *std::max_element(kept.profileX.begin() + 1, kept.profileX.begin() + kept.profileCount + 1);
  if (tf.cut.farWallCrosses && largestX > h / sinTheta) {
    planes.planeExtent = largestX - h / sinTheta;
  } else {
    planes.planeExtent = steps.deepestPlane(tf);
  }
  const double s = planes.planeExtent / (planes.planeCount - 1);
  planes.planeSpacing = s;
  const WallRadiusTable radii = wallRadiusTable(tf.wall, N);
  // Each plane crosses the wall on its own.
  const int threads = steps.scope.workers(static_cast<long long>(planes.planeCount) * P, kFewestPlanePointsPerThread);
  runBlocks(1, planes.planeCount, threads, [&](int from, int to) {
    for (int t = from; t <= to; ++t) {
      const double d = h + (t - 1) * s * sinTheta;
      const PlaneCrossings c = crossPlane(tf, d);
      for (int k = 1; k <= P; ++k) {
        const double xk = c.xA + (k - 1) * (c.xB - c.xA) / (P - 1);
        const double lk = d / cosTheta - xk * tanTheta;
        const double rk = steps.wallRadius(radii, xk);
        const float pk = static_cast<float>((d / sinTheta - xk) / cosTheta);
        const double square = rk * rk - lk * lk;
        const float wk = square >= 0 ? static_cast<float>(std::sqrt(square)) : 0.0f;
        PlanePoint& row = planes.rows[static_cast<std::size_t>((t - 1) * P + k)];
        // Every plane is moved to the common origin of plane 1.
        row.x = pk - sinTheta * (t - 1) * s / tanTheta;
        row.y = wk;
        row.negY = -wk;
        row.z = -(sinTheta * (t - 1) * s);
      }
    }
  });
}

void buildPerpendicular(TrackFormation& tf) {
  PlaneTable& planes = tf.planes;
  const WallProfile& w = tf.wall;
  const int N = tf.growth.N;
  const int P = planes.pointsPerIntersection;
  const double h = tf.removedLayer;
  const double largestX = *std::max_element(w.wallX.begin() + 1, w.wallX.begin() + N + 1);
  planes.planeExtent = largestX - h;
  const double s = planes.planeExtent / (planes.planeCount - 1);
  planes.planeSpacing = s;
  // The ring angle and its cosine and sine are single precision, and so are the points.
  const float delta = static_cast<float>(kPi / (P - 1));
  for (int t = 1; t <= planes.planeCount; ++t) {
    const double z = h + (t - 1) * s;
    const double r = wallRadiusAlongAxis(w, N, z);
    for (int k = 1; k <= P; ++k) {
      const float angle = static_cast<float>(k - 1) * delta;
      const float x = static_cast<float>(r * std::cos(angle));
      const float y = static_cast<float>(r * std::sin(angle));
      PlanePoint& row = planes.rows[static_cast<std::size_t>((t - 1) * P + k)];
      row.x = x;
      row.y = y;
      row.negY = -y;
      row.z = -((t - 1) * s);
      if (t == 1) writeCirclePoint(tf.files, x, y);
    }
    if (t == 1) {
      for (int k = P; k >= 1; --k) {
        const PlanePoint& row = planes.rows[static_cast<std::size_t>(k)];
        writeCirclePoint(tf.files, static_cast<float>(row.x), static_cast<float>(row.negY));
      }
    }
  }
}

}  // namespace

void takePlaneCounts(TrackQuestions& questions, TrackFormation& tf) {
  const PlaneCounts counts = questions.planeCounts();
  tf.planes.planeCount = counts.planes;
  tf.planes.pointsPerIntersection = counts.points;
  allocateWallPoints(tf);
}

void allocateWallPoints(TrackFormation& tf) {
  PlaneTable& planes = tf.planes;
  // Both counts are at least 2 and below 2^31: the products fit in 64 bits.
  const long long rows = static_cast<long long>(planes.pointsPerIntersection) * planes.planeCount;
  const long long points = 2 * rows - 2LL * planes.planeCount;
  if (rows > kMaxPlanePoints) {
    throw RunError(std::to_string(planes.planeCount) + " planes of " +
                   std::to_string(planes.pointsPerIntersection) + " points are " +
                   std::to_string(rows) + " plane points, more than the " +
                   std::to_string(kMaxPlanePoints) +
                   " that a run computes in minutes; choose fewer planes or fewer points");
  }
  planes.rows.assign(static_cast<std::size_t>(rows) + 1, PlanePoint{});
  WallPointSet& set = tf.wallPoints;
  set.N = static_cast<int>(points);
  set.pointsPerIntersection = planes.pointsPerIntersection;
  set.X.assign(static_cast<std::size_t>(set.N) + 1, 0.0);
  set.Y.assign(static_cast<std::size_t>(set.N) + 1, 0.0);
  set.Z.assign(static_cast<std::size_t>(set.N) + 1, 0.0);
}

void buildWallPoints(TrackFormation& tf, const TrackSteps& steps) {
  if (tf.theta < kPi / 2) {
    buildOblique(tf, steps);
  } else {
    buildPerpendicular(tf);
  }
}

void assembleRings(TrackFormation& tf) {
  const PlaneTable& planes = tf.planes;
  WallPointSet& set = tf.wallPoints;
  const RingLayout layout = ringLayout(set);
  for (int t = 1; t <= planes.planeCount; ++t) {
    const std::size_t base = static_cast<std::size_t>((t - 1) * planes.pointsPerIntersection);
    for (int k = 1; k <= layout.K; ++k) {
      // Ring t is plane t's points 1..P, then its points P - 1 .. 2 with y negated.
      const bool mirrored = layout.isMirrored(k);
      const PlanePoint& row = planes.rows[base + static_cast<std::size_t>(mirrored ? layout.mirrorPosition(k) : k)];
      const auto n = static_cast<std::size_t>(layout.point(t, k));
      set.X[n] = row.x;
      set.Y[n] = mirrored ? row.negY : row.y;
      set.Z[n] = row.z;
    }
  }
}

}  // namespace korv
