// The etching-time integral by 100 trapezoids, against laws whose integral is known.
#include "etch_model/etching_time.h"

#include <cmath>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "support/is_close.h"

namespace korv {
namespace {

RunParameters law(int number) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = number;
  p.constantsChoice = 'D';
  return p;
}

TEST(EtchingTime, EqualLimitsGiveZero) { EXPECT_EQ(etchingTime(law(1), 20, 3.5, 3.5), 0.0); }

TEST(EtchingTime, ReversedLimitsNegateTheIntegral) {
  const RunParameters p = law(1);
  // The nodes run the other way, so the sum is not bit-identical: within rounding.
  EXPECT_NEAR(etchingTime(p, 20, 12, 4), -etchingTime(p, 20, 4, 12), 1e-12);
}

TEST(EtchingTime, BeyondTheRangeEveryNodeCountsWithVEqualOne) {
  // Law 4 is 1 up to 0.01 um, so a range of 0.01 um integrates plain length.
  EXPECT_NEAR(etchingTime(law(4), 0.01, 0, 5), 5.0, 1e-12);
  // Past the end of the range the stretch adds its own length.
  const RunParameters p = law(1);
  const double toEnd = etchingTime(p, 10, 0, 10);
  EXPECT_NEAR(etchingTime(p, 10, 0, 20), toEnd + 10.0, 0.35);  // the trapezoids move with b
  EXPECT_GT(etchingTime(p, 10, 0, 20), toEnd + 9.0);
}

// Law 1 with own constants A1 = rise, A2 = A3 = A4 = 0 and A5 = k:
// V(y) = 1 + rise (1 - exp(-k y)), whose reciprocal has a primitive in closed form.
RunParameters saturatingLaw(float rise, float k) {
  RunParameters p = law(1);
  p.constantsChoice = 'M';
  p.A = {0, rise, 0, 0, 0, k};
  return p;
}

// With c = 1 + rise: d/dy [ln(c exp(k y) - rise) / (k c)] = 1 / (c - rise exp(-k y)) = 1 / V(y).
double primitive(double rise, double k, double y) {
  const double c = 1 + rise;
  return std::log(c * std::exp(k * y) - rise) / (k * c);
}

// The path runs from depth a to b; the residual range there runs from R - a down to R - b.
double exactIntegral(double rise, double k, double R, double a, double b) {
  return primitive(rise, k, R - a) - primitive(rise, k, R - b);
}

// d/dy of 1/V: -rise k exp(-k y) / V^2.
double reciprocalSlope(double rise, double k, double y) {
  const double v = 1 + rise * (1 - std::exp(-k * y));
  return -rise * k * std::exp(-k * y) / (v * v);
}

// Far enough from the end of the range exp(-1000 y) is below half an ulp of 1: V is 1 + rise
// to the last bit, every trapezoid is exact, and the sum is (b - a) / V up to the rounding
// of a hundred additions.
TEST(EtchingTime, AConstantRatioGivesThePathLengthOverV) {
  const RunParameters p = saturatingLaw(0.5f, 1000.0f);
  EXPECT_EQ(etchRateRatio(p, 5.0), 1.5);
  EXPECT_TRUE(testing::isClose(20 / 1.5, etchingTime(p, 25, 0, 20), 1e-14));
  EXPECT_TRUE(testing::isClose(3 / 1.5, etchingTime(p, 25, 12, 15), 1e-14));
}

// 1/V is convex (its second derivative, rise k^2 u / V^2 + 2 rise^2 k^2 u^2 / V^3 with
// u = exp(-k y), is positive and largest at y = 0, where V = 1), so the trapezoids lie above
// the integral by at most (b - a) h^2 / 12 * k^2 rise (1 + 2 rise), h = (b - a) / 100.
TEST(EtchingTime, ASaturatingRatioWithinTheTrapezoidBound) {
  constexpr double kRise = 3, kRate = 0.25;  // [1], [1/um]
  const RunParameters p = saturatingLaw(3.0f, 0.25f);
  struct Case {
    const char* what;
    double R, a, b;  // [um]
  };
  const Case cases[] = {
      {"the whole range, to V = 1 at its end", 25, 0, 25},
      {"a stretch short of the end", 25, 5, 20},
      {"a short stretch near the end", 3, 0, 2.5},
  };
  for (const Case& c : cases) {
    const double h = (c.b - c.a) / 100;
    const double exact = exactIntegral(kRise, kRate, c.R, c.a, c.b);
    const double bound = (c.b - c.a) * h * h / 12 * kRate * kRate * kRise * (1 + 2 * kRise);
    const double found = etchingTime(p, c.R, c.a, c.b);
    EXPECT_GT(found, exact) << c.what;
    EXPECT_LE(found - exact, bound) << c.what;
    // The error itself is the leading Euler-Maclaurin term h^2 / 12 (g'(b) - g'(a)) of the
    // integrand g(x) = 1/V(R - x), to within its next term, O(h^4): a hundred intervals, not
    // ninety-nine (2 % more) or a hundred and one (2 % less).
    const double leading =
        h * h / 12 * (reciprocalSlope(kRise, kRate, c.R - c.a) - reciprocalSlope(kRise, kRate, c.R - c.b));
    EXPECT_NEAR(found - exact, leading, 0.01 * leading) << c.what;
  }
}

// The arithmetic is fixed, so the sum is reproduced to its last bit: this value was recorded
// from the program, like the golden runs. Law 3 is 1 at the end of the range (y = 0).
TEST(EtchingTime, TheRecordedSumOfLaw3) {
  EXPECT_EQ(etchRateRatio(law(3), 0), 1.0);
  EXPECT_EQ(etchingTime(law(3), 25, 0, 25), 0x1.5bacf37b4a80cp+3);  // 10.864862194826877
}

}  // namespace
}  // namespace korv
