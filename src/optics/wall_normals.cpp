// The unit normal of a four-cornered wall cell and the 3 x 3 determinant.
#include "optics/wall_normals.h"

#include <cmath>

namespace korv {

std::optional<Vec3> cellNormal(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
  Vec3 a{p1.x - p4.x, p1.y - p4.y, p1.z - p4.z};
  const double lengthA = std::sqrt(a.z * a.z + a.y * a.y + a.x * a.x);
  Vec3 b{p2.x - p3.x, p2.y - p3.y, p2.z - p3.z};
  const double lengthB = std::sqrt(b.z * b.z + b.y * b.y + b.x * b.x);
  if (lengthA == 0.0 || lengthB == 0.0) return std::nullopt;
  a = {a.x / lengthA, a.y / lengthA, a.z / lengthA};
  b = {b.x / lengthB, b.y / lengthB, b.z / lengthB};

  Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const double lengthN = std::sqrt(n.z * n.z + n.y * n.y + n.x * n.x);
  // Parallel diagonals: the cell has collapsed onto a line.
  if (lengthN == 0.0) return std::nullopt;
  return Vec3{n.x / lengthN, n.y / lengthN, n.z / lengthN};
}

double determinant3(double a11, double a12, double a13, double a21, double a22, double a23,
             double a31, double a32, double a33) {
  return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
         a13 * (a21 * a32 - a22 * a31);
}

}  // namespace korv
