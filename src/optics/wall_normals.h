// The unit normal of a four-cornered wall cell and the 3 x 3 determinant.
#pragma once

#include <optional>

#include "optics/vec3.h"

namespace korv {

// Unit normal of the cell P1, P2, P4, P3 (P1, P2 neighbours on one ring, P3, P4 below them
// on the next): the cross product of the unit diagonals P1 - P4 and P2 - P3. For rings
// running counter-clockwise seen from above it points from the polymer into the pit.
// A cell with a diagonal of zero length or parallel diagonals has no normal: nullopt.
std::optional<Vec3> cellNormal(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4);

// Determinant of the matrix given row by row, expanded along the first row.
double determinant3(double a11, double a12, double a13, double a21, double a22, double a23,
             double a31, double a32, double a33);

}  // namespace korv
