// The etching-time integral by 100 trapezoids.
#include "etch_model/etching_time.h"

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"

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

TEST(EtchingTime, MatchesTheTrapezoidRuleWrittenOut) {
  const RunParameters p = law(3);
  const double R = 25, a = 0, b = 25;
  const double step = (b - a) / 100;
  double f[102];
  for (int i = 1; i <= 101; ++i) f[i] = 1.0 / etchRateRatio(p, R - ((i - 1) * step + a));
  double sum = 0;
  for (int j = 1; j <= 100; ++j) sum = ((f[j + 1] + f[j]) / 2) * step + sum;
  EXPECT_EQ(etchingTime(p, R, a, b), sum);  // the arithmetic is fixed: exact
  // The last node sits at the end of the range, where V = 1.
  EXPECT_EQ(f[101], 1.0);
}

}  // namespace
}  // namespace korv
