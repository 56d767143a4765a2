// Refraction of a ray at the polymer's interfaces and the Fresnel transmitted fraction.
#include "optics/refraction.h"

#include <cmath>

#include "model/angles.h"
#include "optics/optical_constants.h"
#include "optics/wall_normals.h"

namespace korv {
namespace {

constexpr Vec3 kVertical{0.0, 0.0, 1.0};

// The refracted direction t solves n.t = cos(theta2), d.t = cos(theta2 - theta1) and
// (d x n).t = 0 (t in the plane of d and n), by Cramer's rule.
Vec3 solveRefraction(const Vec3& d, const Vec3& n, double theta1, double theta2) {
  const Vec3 dn{d.y * n.z - d.z * n.y, d.z * n.x - d.x * n.z, d.x * n.y - d.y * n.x};
  const double r1 = std::cos(theta2);
  const double r2 = std::cos(theta2 - theta1);
  const double r3 = 0.0;
  const double det = determinant3(n.x, n.y, n.z, d.x, d.y, d.z, dn.x, dn.y, dn.z);
  // d parallel to n: every plane through the normal would do; the ray stays vertical.
  if (det == 0.0) return kVertical;
  const double det1 = determinant3(r1, n.y, n.z, r2, d.y, d.z, r3, dn.y, dn.z);
  const double det2 = determinant3(n.x, r1, n.z, d.x, r2, d.z, dn.x, r3, dn.z);
  const double det3 = determinant3(n.x, n.y, r1, d.x, d.y, r2, dn.x, dn.y, r3);
  return {det1 / det, det2 / det, det3 / det};
}

}  // namespace

Vec3 refractLeaving(double n, const Vec3& d, const Vec3& normal) {
  const double c = d.z * normal.z + d.y * normal.y + d.x * normal.x;
  if (c == 1.0) return kVertical;
  const double theta1 = clampedAcos(c);
  const double theta2 = clampedAsin(std::sin(theta1) * n);
  return solveRefraction(d, normal, theta1, theta2);
}

Vec3 refractEntering(const Vec3& d, const Vec3& normal) {
  const double c = normal.x * d.x + d.z * normal.z + d.y * normal.y;
  const double theta1 = clampedAcos(c);
  const double theta2 = clampedAsin(std::sin(theta1) / kRefractiveIndex);
  return solveRefraction(d, normal, theta1, theta2);
}

double transmittedFraction(double n, double theta) {
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double cosSquared = 1.0 - s * s;
  // Grazing incidence transmits nothing; the formula would divide 0 by 0 here.
  if (cosSquared <= 0.0) return 0.0;
  const double r = std::sqrt(n * n - s * s);
  const double tp = 2.0 * n * c / (n * n * c + r);
  const double ts = 2.0 * c / (c + r);
  return 0.5 * (ts * ts + tp * tp) * std::sqrt((n * n - s * s) / cosSquared);
}

}  // namespace korv
