// Where a straight stretch of the wall profile crosses a plane parallel to the surface.
#include "track/plane_crossing.h"

#include <cmath>

namespace korv {

void planeCrossing(double d, double theta, double x1, double y1, double x2, double y2,
                          double& xc, double& yc) {
  const double planeAtZero = d / std::cos(theta);
  const double slope = std::tan(theta);
  if (x1 == x2) {
    xc = x1;
  } else {
    const double c = (x1 * y2 - y1 * x2) / (x1 - x2);
    const float A = static_cast<float>(c - planeAtZero);  // single precision, as kept
    const double B = -slope - (y1 - y2) / (x1 - x2);
    xc = B != 0 ? A / B : x1;
  }
  yc = planeAtZero - slope * xc;
}

}  // namespace korv
