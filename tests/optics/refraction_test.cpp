// Refraction on leaving and entering the polymer, and the Fresnel transmitted fraction.
#include "optics/refraction.h"

#include <cmath>

#include <gtest/gtest.h>

#include "model/angles.h"
#include "model/constants.h"
#include "optics/optical_constants.h"
#include "optics/optics_test_support.h"

namespace korv {
namespace {

using testing::isClose;

const double kDegree = kPi / 180.0;

// The mean of the s and p power transmittances from the reflectances, an independent form
// of the same physics: T = 1 - (Rs + Rp) / 2.
double fresnelFromReflectance(double n, double theta) {
  const double c = std::cos(theta);
  const double r = std::sqrt(n * n - std::sin(theta) * std::sin(theta));
  const double rs = (c - r) / (c + r);
  const double rp = (n * n * c - r) / (n * n * c + r);
  return 1.0 - (rs * rs + rp * rp) / 2.0;
}

TEST(TransmittedFraction, MatchesTheRoundedPercentagesAndTheReflectanceForm) {
  struct Case {
    const char* what;
    double theta;
    double rounded;  // as the values are usually quoted
    double tolerance;
  };
  const Case cases[] = {
      {"normal incidence", 0.0, 0.96, 1e-15},
      {"30 degrees", 30 * kDegree, 0.958, 5e-4},
      {"60 degrees", 60 * kDegree, 0.911, 5e-4},
      {"critical angle", kCriticalAngle, 0.953, 5e-4},
  };
  for (const Case& c : cases) {
    const double fraction = transmittedFraction(kRefractiveIndex, c.theta);
    EXPECT_TRUE(isClose(c.rounded, fraction, c.tolerance)) << c.what;
    EXPECT_TRUE(isClose(fresnelFromReflectance(kRefractiveIndex, c.theta), fraction, 1e-14))
        << c.what;
  }
}

TEST(TransmittedFraction, GrazingIncidenceTransmitsNothing) {
  EXPECT_EQ(0.0, transmittedFraction(kRefractiveIndex, kPi / 2.0));
  EXPECT_EQ(0.0, transmittedFraction(kRefractiveIndex, 90 * kDegree));
}

TEST(RefractLeaving, ThirtyDegreesIsBentAwayFromTheNormal) {
  const Vec3 t = refractLeaving(1.5, {0, 0, 1}, {0.5, 0, std::sqrt(3.0) / 2.0});
  const double turn = std::asin(0.75) - 30 * kDegree;  // theta2 - theta1, about 18.6 degrees
  EXPECT_TRUE(isClose(18.6 * kDegree, turn, 1e-3));
  EXPECT_TRUE(isClose(-std::sin(turn), t.x, 1e-14));
  EXPECT_TRUE(isClose(0.0, t.y, 1e-14));
  EXPECT_TRUE(isClose(std::cos(turn), t.z, 1e-14));
}

TEST(RefractLeaving, RayAlongTheNormalStaysVertical) {
  const Vec3 t = refractLeaving(1.5, {0, 0, 1}, {0, 0, 1});
  EXPECT_EQ(0.0, t.x);
  EXPECT_EQ(0.0, t.y);
  EXPECT_EQ(1.0, t.z);
}

TEST(RefractEntering, EnteringThePolymerBendsTowardsTheNormal) {
  const Vec3 t = refractEntering({0.6, 0, 0.8}, {1, 0, 0});
  const double s = 0.8 / 1.5;  // sin theta2
  EXPECT_TRUE(isClose(std::sqrt(1.0 - s * s), t.x, 1e-14));
  EXPECT_TRUE(isClose(0.0, t.y, 1e-14));
  EXPECT_TRUE(isClose(s, t.z, 1e-14));
}

TEST(RefractEntering, RayAlongTheNormalGivesTheVertical) {
  // The refraction system is singular; the result is (0, 0, 1) whatever the direction.
  const Vec3 t = refractEntering({1, 0, 0}, {1, 0, 0});
  EXPECT_EQ(0.0, t.x);
  EXPECT_EQ(0.0, t.y);
  EXPECT_EQ(1.0, t.z);
}

TEST(ClampedArcFunctions, ArgumentsJustOutsideTheRangeAreBroughtBack) {
  const double above = std::nextafter(1.0, 2.0);
  EXPECT_EQ(0.0, clampedAcos(above));
  EXPECT_EQ(kPi, clampedAcos(-above));
  EXPECT_EQ(std::asin(1.0), clampedAsin(above));
  EXPECT_EQ(-std::asin(1.0), clampedAsin(-above));
}

TEST(RefractLeaving, DotProductJustAboveOneGivesAFiniteDirection) {
  // A normal a rounding step longer than 1: c lands beyond 1 but not exactly on it.
  const double longer = std::nextafter(1.0, 2.0);
  const Vec3 t = refractLeaving(1.5, {0, 0, 1}, {0, 0, longer});
  EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
}

}  // namespace
}  // namespace korv
