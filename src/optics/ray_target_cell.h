// The wall cell that a ray refracted into the pit is taken to hit.
#pragma once

#include <vector>

#include "optics/vec3.h"
#include "optics/wall_cells.h"

namespace korv {

// Among cells i - 1 down to 1, the one whose centre lies in the direction nearest to `T`
// seen from the centre of cell i; a tie goes to the higher cell number, met first. Cells
// without a normal and cells with the same centre as cell i are no candidates; cells facing
// downward are. Returns 0 when there is no candidate (always for cell 1). The search does
// not test whether the ray really meets the cell.
int Ray_target_cell(const std::vector<WallCell>& cells, int i, const Vec3& T);

}  // namespace korv
