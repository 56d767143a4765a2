// The cut of the wall by the post-etched surface: kept profile, axes, depth and opening.
#include "track/opening.h"

#include <algorithm>
#include <cmath>

#include "io/number_format.h"
#include "model/constants.h"
#include "track/plane_crossing.h"

namespace korv {
namespace {

void replacePoint(WallProfile& w, int i, double x, double y, double yNeg, double surface) {
  w.wallX[i] = x;
  w.wallY[i] = y;
  w.wallYNeg[i] = yNeg;
  w.surfaceY[i] = surface;
}

void sizeProfile(KeptProfile& kept, int count) {
  kept.profileCount = count;
  const auto size = static_cast<std::size_t>(count) + 1;
  kept.profileX.assign(size, 0.0);
  kept.profileY.assign(size, 0.0);
  kept.sectionX.assign(size, 0.0);
  kept.sectionHeight.assign(size, 0.0);
}

// The +y wall from `first` to `last`, then the -y wall from `backFrom` down to `backTo`.
void keepProfile(TrackFormation& tf, int first, int last, int backFrom, int backTo) {
  const WallProfile& w = tf.wall;
  KeptProfile& kept = tf.kept;
  sizeProfile(kept, (last - first + 1) + std::max(0, backFrom - backTo + 1));
  int j = 0;
  for (int i = first; i <= last; ++i) {
    ++j;
    kept.profileX[j] = w.wallX[i];
    kept.profileY[j] = w.wallY[i];
  }
  for (int i = backFrom; i >= backTo; --i) {
    ++j;
    kept.profileX[j] = w.wallX[i];
    kept.profileY[j] = w.wallYNeg[i];
  }
}

// The outline samples the opening at the wall points, which lie pointStep / cos(theta) apart
// along the surface: towards normal incidence only a few, and at last none, fall inside the
// opening, and their largest half width falls short of the opening's. Within this much of
// the widest half width the sampled one is kept.
constexpr double kWidthResolution = 0.001;  // [um]

// Up to kSampledUpTo the minor axis is the sampled outline's, as the model defines it; from
// kResolvedFrom on it is the opening's widest width between the outline points; between the
// two it passes over linearly in the angle, so that the axis stays continuous in the angle
// and ordinary angles keep their results.
constexpr double kSampledUpTo = 80 * kPi / 180;    // [rad]
constexpr double kResolvedFrom = 85 * kPi / 180;   // [rad]

double resolvedShare(double theta) {
  return std::clamp((theta - kSampledUpTo) / (kResolvedFrom - kSampledUpTo), 0.0, 1.0);
}

// The largest half width of the opening where the surface cuts the stretch of wall between
// wall points d and d + 1. The stretch sweeps a cone frustum around the path; along it the
// radius r and the surface's distance L from the path are both linear in the parameter s
// (0..1), so the squared half width (r - L)(r + L) is a quadratic in s.
double widestOnStretch(const WallProfile& w, int d) {
  const double r0 = std::fabs(w.wallYNeg[d]);
  const double L0 = w.surfaceY[d];
  const double dr = std::fabs(w.wallYNeg[d + 1]) - r0;
  const double dL = w.surfaceY[d + 1] - L0;
  auto square = [&](double s) {
    const double r = r0 + s * dr;
    const double L = L0 + s * dL;
    return (r - L) * (r + L);
  };
  double widest = std::max(square(0), square(1));
  const double curvature = dr * dr - dL * dL;
  if (curvature < 0) {
    const double s = -(r0 * dr - L0 * dL) / curvature;
    if (s > 0 && s < 1) widest = std::max(widest, square(s));
  }
  return widest > 0 ? std::sqrt(widest) : 0;
}

void wallNotBelowSurface(Platform& platform) {
  platform.window.writeLine("THE TRACK WALL DOES NOT REACH BELOW THE POST-ETCHED SURFACE");
}

bool cutOblique(Platform& platform, TrackFormation& tf) {
  WallProfile& w = tf.wall;
  ProfileCut& cut = tf.cut;
  const int N = tf.growth.N;
  const double h = tf.removedLayer;

  // Point 1 lies at most h deep, so the search starts at point 2: a stop at point 1 could
  // come only from rounding.
  int i = 2;
  while (i <= N && w.surfaceY[i] >= w.wallY[i]) ++i;
  if (i > N) {
    wallNotBelowSurface(platform);
    return false;
  }
  planeCrossing(h, tf.theta, w.wallX[i - 1], w.wallY[i - 1], w.wallX[i], w.wallY[i],
                       cut.crossX1, cut.crossY1);
  cut.firstKept = i - 1;
  replacePoint(w, i - 1, cut.crossX1, cut.crossY1, -cut.crossY1, cut.crossY1);

  while (i <= N && w.surfaceY[i] >= w.wallYNeg[i]) ++i;
  cut.farWallCrosses = i <= N;
  if (cut.farWallCrosses) {
    planeCrossing(h, tf.theta, w.wallX[i - 1], w.wallYNeg[i - 1], w.wallX[i],
                         w.wallYNeg[i], cut.crossX2, cut.crossY2);
    cut.lastKept = i;
    replacePoint(w, i, cut.crossX2, -cut.crossY2, cut.crossY2, cut.crossY2);
    keepProfile(tf, cut.firstKept, N, N, cut.lastKept);
    return true;
  }

  // Shallow track: the end of the track has been etched away; the +y wall comes back up.
  i = N;
  while (i > cut.firstKept && w.surfaceY[i] >= w.wallY[i]) --i;
  if (i == N) {
    platform.window.writeLine("THE TRACK PROFILE DOES NOT CLOSE ABOVE THE POST-ETCHED SURFACE");
    return false;
  }
  planeCrossing(h, tf.theta, w.wallX[i], w.wallY[i], w.wallX[i + 1], w.wallY[i + 1],
                       cut.crossX2, cut.crossY2);
  cut.lastKept = i + 1;
  replacePoint(w, i + 1, cut.crossX2, cut.crossY2, -cut.crossY2, cut.crossY2);
  keepProfile(tf, cut.firstKept, cut.lastKept, 0, 1);
  return true;
}

bool cutPerpendicular(Platform& platform, TrackFormation& tf) {
  const WallProfile& w = tf.wall;
  ProfileCut& cut = tf.cut;
  const int N = tf.growth.N;
  const double h = tf.removedLayer;
  cut.crossX1 = h;
  cut.crossX2 = h;
  int i = 2;  // as at oblique incidence, point 1 is never below the surface
  while (i <= N && w.wallX[i] <= h) ++i;
  if (i > N) {
    wallNotBelowSurface(platform);
    return false;
  }
  cut.firstKept = i - 1;
  cut.lastKept = cut.firstKept;
  cut.farWallCrosses = true;
  // The first point beyond the surface stands for the crossing, not interpolated.
  cut.crossY1 = w.wallY[i];
  cut.crossY2 = -cut.crossY1;
  keepProfile(tf, cut.firstKept, N, N, cut.firstKept + 2);
  return true;
}

}  // namespace

bool cutProfile(Platform& platform, TrackFormation& tf) {
  if (tf.theta < kPi / 2) return cutOblique(platform, tf);
  return cutPerpendicular(platform, tf);
}

void measureMajorAxis(TrackFormation& tf) {
  const ProfileCut& cut = tf.cut;
  const double dy = cut.crossY1 - cut.crossY2;
  const double dx = cut.crossX1 - cut.crossX2;
  tf.results.majorAxis = static_cast<float>(std::sqrt(dy * dy + dx * dx));
}

void measureProfileExtent(TrackFormation& tf) {
  KeptProfile& kept = tf.kept;
  double largest = kept.profileX[1];
  for (int j = 2; j <= kept.profileCount; ++j) largest = std::max(largest, kept.profileX[j]);
  kept.profileExtent = static_cast<float>(largest);
}

void toSurfaceFrame(Platform& platform, TrackFormation& tf) {
  KeptProfile& kept = tf.kept;
  const int n = kept.profileCount;
  // The turn into the surface frame is made with the single-precision angle and its
  // single-precision cosine and sine.
  const float phi = static_cast<float>(kPi - tf.theta);
  const float cosPhi = std::cos(phi);
  const float sinPhi = std::sin(phi);
  for (int j = 1; j <= n; ++j) {
    kept.sectionX[j] = cosPhi * kept.profileX[j] + sinPhi * kept.profileY[j];
    kept.sectionHeight[j] = -sinPhi * kept.profileX[j] + cosPhi * kept.profileY[j];
  }
  const auto [smallest, largest] =
      std::minmax_element(kept.sectionX.begin() + 1, kept.sectionX.begin() + n + 1);
  const float low = static_cast<float>(*smallest);
  const float high = static_cast<float>(*largest);
  kept.profileCentre = (low + high) / 2;
  const double firstHeight = kept.sectionHeight[1];
  for (int j = 1; j <= n; ++j) {
    kept.sectionHeight[j] -= firstHeight;
    kept.sectionX[j] -= kept.profileCentre;
  }
  const double lowest =
      *std::min_element(kept.sectionHeight.begin() + 1, kept.sectionHeight.begin() + n + 1);
  tf.results.depth = static_cast<float>(std::fabs(lowest));
  platform.window.writeLine((FreeLine() << "TRACK DEPTH (um) " << tf.results.depth).str());
}

void buildOutline(TrackFormation& tf) {
  const WallProfile& w = tf.wall;
  OpeningOutline& o = tf.outline;
  const double h = tf.removedLayer;
  const double sinTheta = std::sin(tf.theta);
  const double cosTheta = std::cos(tf.theta);
  o.outlineCount = tf.cut.lastKept - tf.cut.firstKept + 1;
  o.outlineX.assign(static_cast<std::size_t>(o.outlineCount) + 1, 0.0f);
  o.outlineHalfWidth.assign(static_cast<std::size_t>(o.outlineCount) + 1, 0.0f);
  o.halfMinor = 0;
  for (int j = 1; j <= o.outlineCount; ++j) {
    const int d = tf.cut.firstKept + j - 1;
    o.outlineX[j] = static_cast<float>((h / sinTheta - w.wallX[d]) / cosTheta);
    // The surface cuts the wall's circle of radius |wallY| at the distance surfaceY from
    // the path; a point of the stretch that lies above the surface has no width there.
    const double square = w.wallYNeg[d] * w.wallYNeg[d] - w.surfaceY[d] * w.surfaceY[d];
    o.outlineHalfWidth[j] = square > 0 ? static_cast<float>(std::sqrt(square)) : 0.0f;
    if (o.outlineHalfWidth[j] > o.halfMinor) o.halfMinor = o.outlineHalfWidth[j];
  }
  const auto [smallest, largest] =
      std::minmax_element(o.outlineX.begin() + 1, o.outlineX.begin() + o.outlineCount + 1);
  o.outlineCentre = (*smallest + *largest) / 2;
  double widest = 0;
  for (int d = tf.cut.firstKept; d < tf.cut.lastKept; ++d) {
    widest = std::max(widest, widestOnStretch(w, d));
  }
  const double resolved = widest - o.halfMinor > kWidthResolution ? widest : o.halfMinor;
  o.widestHalf = static_cast<float>(o.halfMinor + resolvedShare(tf.theta) * (resolved - o.halfMinor));
  for (int j = 1; j <= o.outlineCount; ++j) o.outlineX[j] -= o.outlineCentre;
}

}  // namespace korv
