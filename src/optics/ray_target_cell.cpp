// The wall cell that a ray refracted into the pit is taken to hit.
#include "optics/ray_target_cell.h"

#include "optics/optical_constants.h"
#include "optics/refraction.h"

namespace korv {

int findTargetCellReference(const std::vector<WallCell>& cells, int i, const Vec3& T) {
  const Vec3& ci = cells[static_cast<std::size_t>(i)].centre;
  double smallestAngle = kSmallestAngleStart;
  int J = 0;
  for (int k = i - 1; k >= 1; --k) {
    double cosine = 0;
    if (!candidateCosine(cells[static_cast<std::size_t>(k)], ci, T, cosine)) continue;
    const double angle = clampedAcos(cosine);
    // Strictly smaller: of equal angles the higher cell number, met first, stays.
    if (angle < smallestAngle) {
      smallestAngle = angle;
      J = k;
    }
  }
  return J;
}

}  // namespace korv
