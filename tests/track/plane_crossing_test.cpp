// The crossing of a wall stretch with a plane parallel to the surface.
#include "track/plane_crossing.h"

#include <cmath>

#include <gtest/gtest.h>

#include "track_test_support.h"

namespace korv {
namespace {

using testing::radians;

TEST(PlaneCrossing, DiagonalMeetsThePlaneAtHalfRootTwo) {
  double xc = 0, yc = 0;
  planeCrossing(1, radians(45), 0, 0, 2, 2, xc, yc);
  // The offset is kept in single precision: about 1e-7 um off here.
  EXPECT_NEAR(xc, std::sqrt(2.0) / 2, 1e-7);
  EXPECT_NEAR(yc, std::sqrt(2.0) / 2, 1e-7);
  // The arithmetic written out, with the single-precision offset.
  const float A = static_cast<float>(0.0 - 1 / std::cos(radians(45)));
  const double expected = A / (-std::tan(radians(45)) - 1.0);
  EXPECT_EQ(xc, expected);
}

TEST(PlaneCrossing, SwappingThePointsGivesTheSameCrossing) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  planeCrossing(3.7, radians(33), 1.25, 0.5, 6.5, 4.75, x1, y1);
  planeCrossing(3.7, radians(33), 6.5, 4.75, 1.25, 0.5, x2, y2);
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(y1, y2);
}

TEST(PlaneCrossing, AStretchAcrossThePathCrossesAtItsPosition) {
  // The closing stretch of an open track end runs from +y to -y at one x.
  double xc = 0, yc = 0;
  planeCrossing(2, radians(60), 5, 3, 5, -3, xc, yc);
  EXPECT_EQ(xc, 5);
  EXPECT_DOUBLE_EQ(yc, 2 / std::cos(radians(60)) - 5 * std::tan(radians(60)));
  EXPECT_TRUE(std::isfinite(yc));
}

// Near normal incidence the plane's line is steep (slope -tan theta), and reading the
// crossing's height off it multiplied the single-precision error of xc by tan theta: 3 nm
// at 89.99 degrees, 3 um at 89.99999. The height must stay as good as xc is.
TEST(PlaneCrossing, NearNormalIncidenceTheHeightKeepsTheAccuracyOfThePosition) {
  const double x1 = 8.3, y1 = 5.2, x2 = 8.5, y2 = 5.3;  // a stretch of wall near the surface
  for (double degrees : {85.0, 89.9, 89.99, 89.999, 89.99999}) {
    const double theta = radians(degrees);
    const long double slope = (static_cast<long double>(y2) - y1) / (x2 - x1);
    // The plane at the depth that puts the crossing on the stretch at x = 8.4.
    const double d = (y1 + slope * (8.4 - x1)) * std::cos(theta) + 8.4 * std::sin(theta);
    const long double tanL = std::tan(static_cast<long double>(theta));
    const long double atZero = d / std::cos(static_cast<long double>(theta));
    const long double xExact = (atZero - (y1 - slope * x1)) / (slope + tanL);
    const long double yExact = y1 + slope * (xExact - x1);
    double xc = 0, yc = 0;
    planeCrossing(d, theta, x1, y1, x2, y2, xc, yc);
    EXPECT_NEAR(xc, static_cast<double>(xExact), 1e-6) << degrees << " degrees";
    EXPECT_NEAR(yc, static_cast<double>(yExact), 1e-6) << degrees << " degrees";
  }
}

}  // namespace
}  // namespace korv
