// The wall cell that a ray refracted into the pit is taken to hit.
#pragma once

#include <cmath>
#include <vector>

#include "optics/vec3.h"
#include "optics/wall_cells.h"

namespace korv {

// Among cells i - 1 down to 1, the one whose centre lies in the direction nearest to `T`
// seen from the centre of cell i; a tie goes to the higher cell number, met first. Cells
// without a normal and cells with the same centre as cell i are no candidates; cells facing
// downward are. Returns 0 when there is no candidate (always for cell 1). The search does
// not test whether the ray really meets the cell.
int findTargetCellReference(const std::vector<WallCell>& cells, int i, const Vec3& T);

// The cosine T . D of the angle between the ray and the unit direction D from centre `ci`
// to `candidate`'s centre, formed term by term as the target search forms it. False when
// the candidate is none: it has no normal (it cannot refract the ray back into the
// polymer), or its centre is `ci` (no direction to compare with the ray).
inline bool candidateCosine(const WallCell& candidate, const Vec3& ci, const Vec3& T, double& cosine) {
  if (!candidate.hasNormal) return false;
  const Vec3& ck = candidate.centre;
  if (ck.x == ci.x && ck.y == ci.y && ck.z == ci.z) return false;
  Vec3 D{ck.x - ci.x, ck.y - ci.y, ck.z - ci.z};
  const double length = std::sqrt(D.z * D.z + D.y * D.y + D.x * D.x);
  D = {D.x / length, D.y / length, D.z / length};
  cosine = T.y * D.y + T.z * D.z + T.x * D.x;
  return true;
}

}  // namespace korv
