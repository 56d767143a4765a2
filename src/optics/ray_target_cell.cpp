// The wall cell that a ray refracted into the pit is taken to hit.
#include "optics/ray_target_cell.h"

#include <cmath>

#include "optics/optical_constants.h"
#include "optics/refraction.h"

namespace korv {

int Ray_target_cell(const std::vector<WallCell>& cells, int i, const Vec3& T) {
  const Vec3& ci = cells[static_cast<std::size_t>(i)].centre;
  double smallestAngle = kSmallestAngleStart;
  int J = 0;
  for (int k = i - 1; k >= 1; --k) {
    const WallCell& candidate = cells[static_cast<std::size_t>(k)];
    // A cell without a normal cannot refract the ray back into the polymer.
    if (!candidate.hasNormal) continue;
    const Vec3& ck = candidate.centre;
    // The same centre gives no direction to compare with the ray.
    if (ck.x == ci.x && ck.y == ci.y && ck.z == ci.z) continue;
    Vec3 D{ck.x - ci.x, ck.y - ci.y, ck.z - ci.z};
    const double length = std::sqrt(D.z * D.z + D.y * D.y + D.x * D.x);
    D = {D.x / length, D.y / length, D.z / length};
    const double angle = clampedAcos(T.y * D.y + T.z * D.z + T.x * D.x);
    // Strictly smaller: of equal angles the higher cell number, met first, stays.
    if (angle < smallestAngle) {
      smallestAngle = angle;
      J = k;
    }
  }
  return J;
}

}  // namespace korv
