// The six etch-rate laws against their table of values and at the edges of their domains.
#include "etch_model/etch_rate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "model/run_error.h"

namespace korv {
namespace {

RunParameters cr39(int law, char choice = 'D') {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = law;
  p.constantsChoice = choice;
  return p;
}

RunParameters secondMaterial() {
  RunParameters p;
  p.detector = 'M';
  return p;
}

struct LawCase {
  const char* name;
  RunParameters params;
  double values[5];  // at y = 0, 1, 2, 10, 40, rounded to three significant digits
};

// The published table of the laws with their default constants.
const LawCase kLawTable[] = {
    {"law1", cr39(1), {1, 6.27, 7.51, 3.95, 1.69}},
    {"law2", cr39(2), {1, 2.99, 3.59, 2.84, 1.89}},
    {"law3", cr39(3), {1, 2.51, 3.10, 2.67, 1.27}},
    {"law4", cr39(4), {1, 3.56, 5.47, 3.55, 1.12}},
    {"law5", cr39(5), {1, 4.72, 6.46, 3.48, 1.72}},
    {"lawM", secondMaterial(), {1, 1.23, 1.69, 1.33, 1.04}},
};

TEST(EtchRate, MatchesTheTableOfValues) {
  const double ys[5] = {0, 1, 2, 10, 40};
  for (const LawCase& c : kLawTable) {
    for (int i = 0; i < 5; ++i) {
      // Three significant digits of values between 1 and 10: half a unit of 0.01.
      EXPECT_NEAR(etchRateRatio(c.params, ys[i]), c.values[i], 0.005 + 1e-9) << c.name << " at y = " << ys[i];
    }
  }
}

TEST(EtchRate, Law4IsExactlyOneUpToTheThreshold) {
  const RunParameters p = cr39(4);
  for (double y : {0.01, 0.005, 0.0, -3.0}) EXPECT_EQ(etchRateRatio(p, y), 1.0) << y;
  // Just above the threshold -a3/y dominates: the exponential is about 1e-175.
  EXPECT_NEAR(etchRateRatio(p, 0.0101), 1.0, 1e-15);
  EXPECT_GT(etchRateRatio(p, 0.2), 1.0);
}

TEST(EtchRate, LawMIsFiniteAndNearOneAt100um) {
  const double v = etchRateRatio(secondMaterial(), 100);
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(v, 1.0, 0.02);  // the y^1.1676 term still adds about 0.011
}

TEST(EtchRate, DetectorMTakesLawMWhateverTheLawNumber) {
  RunParameters p = secondMaterial();
  p.lawNumber = 0;
  const double v0 = etchRateRatio(p, 2);
  p.lawNumber = 3;
  EXPECT_EQ(etchRateRatio(p, 2), v0);
}

TEST(EtchRate, LowerCaseDetectorIsCr39) {
  RunParameters lower = cr39(5);
  lower.detector = 'c';
  EXPECT_EQ(etchRateRatio(lower, 3.7), etchRateRatio(cr39(5), 3.7));
}

TEST(EtchRate, OwnConstantsEqualToTheDefaultsGiveTheDefaultLaw) {
  RunParameters own1 = cr39(1, 'M');
  own1.A = {0, 11.45f, 4.0f, 0.339f, 0.044f, 0.58f};
  RunParameters own2 = cr39(2, 'm');
  storeLaw2Defaults(own2);
  for (double y : {0.0, 0.5, 1.0, 7.3, 40.0}) {
    EXPECT_EQ(etchRateRatio(own1, y), etchRateRatio(cr39(1), y)) << y;
    EXPECT_EQ(etchRateRatio(own2, y), etchRateRatio(cr39(2), y)) << y;
  }
}

TEST(EtchRate, Law2DefaultsApproachTheirLimit) {
  EXPECT_NEAR(etchRateRatio(cr39(2), 1000), 1 + std::exp(1.27) - std::exp(1.0), 1e-6);
}

TEST(EtchRate, NegativeResidualRanges) {
  EXPECT_EQ(etchRateRatio(secondMaterial(), -1e-9), 1.0);
  EXPECT_EQ(etchRateRatio(cr39(5), -1.0), 1.0);
  EXPECT_EQ(etchRateRatio(cr39(5), -7.0), 1.0);
  EXPECT_TRUE(std::isfinite(etchRateRatio(cr39(5), -0.5)));
}

TEST(EtchRate, NonFiniteValuesEndTheRun) {
  RunParameters p = cr39(1, 'M');
  p.A = {0, 1, 1, -1000, 0, 1};  // exp(1000 y) overflows
  EXPECT_THROW(etchRateRatio(p, 5), RunError);
  RunParameters undefinedLaw = cr39(7);
  EXPECT_THROW(etchRateRatio(undefinedLaw, 1), RunError);
}

}  // namespace
}  // namespace korv
