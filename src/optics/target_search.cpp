// The target search of the rays that cross the pit, without an arc cosine per candidate.
#include "optics/target_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "optics/optical_constants.h"
#include "optics/ray_target_cell.h"
#include "optics/refraction.h"

namespace korv {
namespace {

// Cosines this far apart are ordered as their arc cosines are: near a cosine of 1 the
// arc cosine changes by at least sqrt(2 * 1e-10) = 1.4e-5 rad, elsewhere by at least
// 1e-10 rad, against a rounding error of the arc cosine of 4.4e-16 rad.
constexpr double kCosineMargin = 1e-10;
// Added to a block's bound so that its own rounding cannot skip a winner.
constexpr double kBoundMargin = 1e-9;
constexpr double kRadiusPad = 1 + 1e-9;

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The largest value of T . D (D the unit direction from `from` to a point of the sphere):
// |T| times the largest cosine, |T| when `from` lies in or next to the sphere.
double largestCosine(const Vec3& from, const Vec3& T, double tLength, const Vec3& centre,
                     double radius) {
  const Vec3 v{centre.x - from.x, centre.y - from.y, centre.z - from.z};
  const double distance = length(v);
  if (!(distance > 2 * radius) || tLength == 0) return tLength;
  const double cosAlpha = std::clamp((T.x * v.x + T.y * v.y + T.z * v.z) / (distance * tLength), -1.0, 1.0);
  const double sinAlpha = std::sqrt(std::max(0.0, 1 - cosAlpha * cosAlpha));
  const double sinBeta = radius / distance;  // half the angle the sphere is seen under
  const double cosBeta = std::sqrt(1 - sinBeta * sinBeta);
  // Within the cone around the sphere's direction the cosine can reach 1.
  if (cosAlpha >= cosBeta) return tLength;
  return tLength * (cosAlpha * cosBeta + sinAlpha * sinBeta);
}

}  // namespace

TargetBlocks buildTargetBlocks(const std::vector<WallCell>& cells) {
  TargetBlocks blocks;
  const int M = static_cast<int>(cells.size()) - 1;
  const int count = (M + TargetBlocks::kCellsPerBlock - 1) / TargetBlocks::kCellsPerBlock;
  blocks.centre.resize(static_cast<std::size_t>(std::max(count, 0)));
  blocks.radius.resize(static_cast<std::size_t>(std::max(count, 0)));
  for (int b = 0; b < count; ++b) {
    const int first = b * TargetBlocks::kCellsPerBlock + 1;
    const int last = std::min(M, first + TargetBlocks::kCellsPerBlock - 1);
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    for (int k = first; k <= last; ++k) {
      const Vec3& c = cells[static_cast<std::size_t>(k)].centre;
      lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
      hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    const Vec3 mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    double r = 0;
    for (int k = first; k <= last; ++k) {
      const Vec3& c = cells[static_cast<std::size_t>(k)].centre;
      r = std::max(r, length(Vec3{c.x - mid.x, c.y - mid.y, c.z - mid.z}));
    }
    // A block with a centre that is not a number is never passed over.
    if (!std::isfinite(r)) r = std::numeric_limits<double>::infinity();
    blocks.centre[static_cast<std::size_t>(b)] = mid;
    blocks.radius[static_cast<std::size_t>(b)] = r * kRadiusPad + 1e-12;
  }
  return blocks;
}

int findTargetCell(const std::vector<WallCell>& cells, const TargetBlocks& blocks, int i,
                   const Vec3& T) {
  const Vec3& ci = cells[static_cast<std::size_t>(i)].centre;
  const double tLength = length(T);
  double bestCosine = -std::numeric_limits<double>::infinity();
  double smallestAngle = kSmallestAngleStart;
  int J = 0;
  constexpr int kBlock = TargetBlocks::kCellsPerBlock;
  for (int k = i - 1; k >= 1;) {
    const int b = (k - 1) / kBlock;
    const int blockFirst = b * kBlock + 1;
    if (J != 0 && largestCosine(ci, T, tLength, blocks.centre[static_cast<std::size_t>(b)],
                                blocks.radius[static_cast<std::size_t>(b)]) +
                          kBoundMargin < bestCosine) {
      k = blockFirst - 1;
      continue;
    }
    for (; k >= blockFirst; --k) {
      // The cosine as the literal search forms it, so that the angles are its own.
      double cosine = 0;
      if (!candidateCosine(cells[static_cast<std::size_t>(k)], ci, T, cosine)) continue;
      if (!(cosine >= bestCosine - kCosineMargin)) continue;  // clearly a larger angle
      const double angle = clampedAcos(cosine);
      if (angle < smallestAngle) {
        smallestAngle = angle;
        bestCosine = cosine;  // the winner's own cosine: a candidate clearly below it loses
        J = k;
      }
    }
  }
  return J;
}

}  // namespace korv
