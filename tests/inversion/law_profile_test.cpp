// Intervals of fitted quantities from the profile of chi2 against the fit's +- sigma.
#include "inversion/law_profile.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "inversion/law_fit_fixture.h"
#include "inversion/law_fit_quantities.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

// Noise-free tracks of law 1 with {9, 5, 0.3, 0.05, 0.7}, the fit started at the truth: chi2
// 0 there. A1 trades off against A3 and A5 (correlations 0.93 and -0.91): its sigma of about
// 18 would reach far below its bound of 0, while chi2 rises by 1 at about 3.3 on that side and
// only beyond 50 on the other. A4, which the 4.5 and 6 MeV tracks fix to a few percent, has
// an interval near its +- sigma.
TEST(LawProfile, FollowsChi2WhereTheConstantsTradeOff) {
  const std::vector<float>& truth = testing::kLawOneTruth;
  FitSettings s = testing::shippedFit(1);
  s.start = {truth.begin(), truth.end()};
  s.maxEvaluations = 60;
  const std::vector<testing::Exposure> exposures = {{1, 60, 1},   {2, 40, 1},   {3, 40, 1}, {3, 60, 1},
                                                    {4.5, 40, 2}, {4.5, 60, 3}, {6, 40, 3}, {6, 60, 5}};
  std::vector<Calibration> data = testing::exposed(exposures, 1.5);
  ASSERT_NO_FATAL_FAILURE(testing::measureAsMade(s, truth, data));
  const LawFit fit = fitLaw(s, data);
  ASSERT_EQ(fit.uncertainties.size(), 5u);
  EXPECT_GT(std::abs(fit.correlation[0][2]), 0.9);
  const std::vector<ProfileInterval> intervals = profileIntervals(s, data, fit);
  ASSERT_EQ(intervals.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE("A" + std::to_string(k + 1));
    ASSERT_TRUE(intervals[k].lower.determined && intervals[k].upper.determined);
    EXPECT_FALSE(intervals[k].lower.atBound || intervals[k].upper.atBound);
    EXPECT_LT(intervals[k].lower.value, fit.constants[k]);
    EXPECT_GT(intervals[k].upper.value, fit.constants[k]);
  }
  const double a1 = fit.constants[0], sigma1 = fit.uncertainties[0];
  EXPECT_LT(a1 - sigma1, 0);
  EXPECT_GT(intervals[0].lower.value, 0.2 * a1);
  EXPECT_GT(intervals[0].upper.value - a1, 3 * (a1 - intervals[0].lower.value));
  EXPECT_GT(intervals[0].upper.value - a1, 2 * sigma1);
  const double a4 = fit.constants[3], sigma4 = fit.uncertainties[3];
  EXPECT_NEAR(a4 - intervals[3].lower.value, sigma4, 0.3 * sigma4);
  EXPECT_NEAR(intervals[3].upper.value - a4, sigma4, 0.3 * sigma4);
  // chi2 at the limits: the least over the others rises by 1 there, and each limit's own
  // linear prediction of the floor (the others shifted along the covariance) lies higher.
  for (size_t k : {0u, 3u}) {
    for (const ProfileLimit& limit : {intervals[k].lower, intervals[k].upper}) {
      std::vector<double> x(fit.constants.begin(), fit.constants.end());
      const double shift = limit.value - x[k];
      for (size_t j = 0; j < x.size(); ++j) x[j] += fit.covariance[j][k] / fit.covariance[k][k] * shift;
      x[k] = limit.value;
      std::vector<double> lo, hi;
      fittedBounds(s, lo, hi);
      for (size_t j = 0; j < x.size(); ++j) x[j] = std::clamp(x[j], lo[j], hi[j]);
      EXPECT_GE(chi2At(s, data, x) - fit.chi2, 0.9) << "A" << k + 1 << " at " << limit.value;
    }
  }
}

// A quantity that the bounds stop has a one-sided interval: the bulk rate of law 4 fitted
// to axes far below any it can make lies at its lowest bound of 0.01 um/h.
TEST(LawProfile, IsOneSidedAtABound) {
  FitSettings s = testing::shippedFit(4);
  s.fitVb = true;
  Calibration c{4, 90, 5, 1.5, {}, {}};
  c.measured.majorAxis = c.measured.minorAxis = 0.01;
  std::vector<Calibration> data = {c, c};
  data[1].energy = 5;
  const LawFit fit = fitLaw(s, data);
  ASSERT_TRUE(fit.atBound.at(0));
  const std::vector<ProfileInterval> intervals = profileIntervals(s, data, fit);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_TRUE(intervals[0].lower.determined && intervals[0].lower.atBound);
  EXPECT_EQ(intervals[0].lower.value, 0.01);
  ASSERT_TRUE(intervals[0].upper.determined);
  EXPECT_FALSE(intervals[0].upper.atBound);
  EXPECT_GT(intervals[0].upper.value, 0.01);
  // chi2 rises by 1 at the upper limit (a single quantity: no others to minimise over).
  EXPECT_NEAR(chi2At(s, data, {intervals[0].upper.value}) - fit.chi2, 1, 0.05);
}

// Coverage: the bulk rate of law 4 fitted alone to three tracks measured with noise of the
// default sigma, over draws with a fixed seed; its interval from the profile holds the true
// 1.5 um/h in about 68 % of them (95 of 150 with this seed).
TEST(LawProfile, TheRateIntervalCoversTheTruth) {
  constexpr double kTrueVb = 1.5;  // [um/h]
  constexpr int kDraws = 150;
  FitSettings s = testing::shippedFit(4);
  s.fitVb = true;
  s.threads = 1;           // the draws share the cores
  s.globalSearch = false;  // from the rows' rate: the interval, not the search, is tested
  std::vector<Calibration> data = testing::exposed({{3, 60, 5}, {4.5, 45, 5}, {6, 75, 5}}, kTrueVb);
  const std::vector<TrackAxes> made = calibrationAxes(s, data, {}, 0);
  std::vector<std::vector<Calibration>> draws(kDraws, data);
  std::mt19937 random(20261227);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  for (std::vector<Calibration>& d : draws) {
    for (size_t k = 0; k < d.size(); ++k) {
      ASSERT_TRUE(made[k].developed);
      d[k].measured.majorAxis = static_cast<float>(made[k].majorAxis + noise(random));
      d[k].measured.minorAxis = static_cast<float>(made[k].minorAxis + noise(random));
    }
  }
  std::vector<int> held(kDraws, -1);  // -1: no two-sided interval
  runChunks(kDraws, availableCores(), [&](int d) {
    const std::vector<Calibration>& measured = draws[static_cast<size_t>(d)];
    const LawFit fit = fitLaw(s, measured);
    const std::vector<ProfileInterval> intervals = profileIntervals(s, measured, fit);
    if (intervals.size() != 1 || !intervals[0].lower.determined || !intervals[0].upper.determined) return;
    held[static_cast<size_t>(d)] = intervals[0].lower.value <= kTrueVb && kTrueVb <= intervals[0].upper.value;
  });
  int intervals = 0, holding = 0;
  for (int h : held) {
    if (h < 0) continue;
    ++intervals;
    holding += h;
  }
  ASSERT_EQ(intervals, kDraws);
  // Three binomial errors of a 68.3 % fraction (0.11 of 150).
  const double share = static_cast<double>(holding) / intervals;
  EXPECT_NEAR(share, 0.683, 3 * std::sqrt(0.683 * 0.317 / intervals)) << holding << " of " << intervals;
}

}  // namespace
}  // namespace korv
