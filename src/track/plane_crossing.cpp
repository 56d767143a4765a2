// Where a straight stretch of the wall profile crosses a plane parallel to the surface.
#include "track/plane_crossing.h"

#include <cmath>

namespace korv {
namespace {

// Above this slope of the plane's line (about 84.3 degrees) the crossing's height is read off
// the wall's stretch when that is less steep; below it the plane's line is kept, whose error
// there stays under 1e-5 um for crossings within 10 um of the origin.
constexpr double kSteepPlaneSlope = 10;

}  // namespace

void planeCrossing(double d, double theta, double x1, double y1, double x2, double y2,
                          double& xc, double& yc) {
  const double planeAtZero = d / std::cos(theta);
  const double slope = std::tan(theta);
  if (x1 == x2) {
    xc = x1;
    yc = planeAtZero - slope * xc;
    return;
  }
  const double c = (x1 * y2 - y1 * x2) / (x1 - x2);
  const float A = static_cast<float>(c - planeAtZero);  // single precision, as kept
  const double wallSlope = (y1 - y2) / (x1 - x2);
  const double B = -slope - wallSlope;
  xc = B != 0 ? A / B : x1;
  // xc carries the single-precision rounding of A, about 6e-8 of xc. The plane's line
  // multiplies that error by tan(theta), which grows like 1/cos(theta) towards normal
  // incidence (3 nm at 89.99 degrees, micrometres closer to 90); so near it yc is read off
  // the stretch's own line when that is the less steep of the two.
  const bool steepPlane = slope > kSteepPlaneSlope && std::fabs(wallSlope) < slope;
  yc = steepPlane ? y1 + wallSlope * (xc - x1) : planeAtZero - slope * xc;
}

}  // namespace korv
