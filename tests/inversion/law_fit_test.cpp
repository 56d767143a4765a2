// A fit of law 1 to noise-free calibration tracks made with other constants.
#include "inversion/law_fit.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "inversion/law_band.h"
#include "inversion/law_bounds.h"
#include "inversion/law_fit_fixture.h"
#include "inversion/law_fit_search.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

TEST(LawFit, ReproducesTracksMadeWithOtherConstants) {
  const std::vector<float>& truth = testing::kLawOneTruth;
  FitSettings s = testing::shippedFit(1);
  s.maxEvaluations = 250;  // of each start of the simplex: enough here, and the test stays short
  std::vector<Calibration> data;
  for (float energy : {2.0f, 4.5f})
    for (double angle : {40.0, 65.0, 90.0})
      for (double time : {3.0, 6.0}) data.push_back({energy, angle, time, 1.4, {}, {}});
  ASSERT_NO_FATAL_FAILURE(testing::measureAsMade(s, truth, data));
  const LawFit fit = fitLaw(s, data);
  // The measurements: a small part of their sigma of 0.1 um.
  for (size_t k = 0; k < data.size(); ++k) {
    EXPECT_NEAR(fit.fitted[k].majorAxis, data[k].measured.majorAxis, 0.03) << k;
    EXPECT_NEAR(fit.fitted[k].minorAxis, data[k].measured.minorAxis, 0.03) << k;
  }
  EXPECT_LT(fit.chi2 / fit.dof, 0.02) << "after " << fit.evaluations << " evaluations";
  // The law over the residual ranges the tracks etch (the 4.5 MeV range is 21 um): the data
  // fix V there to 5 percent, even where single constants trade off. Below 2 um the
  // etchant passes in minutes, and the axes hardly see V.
  for (double y = 2; y <= 21; y += 0.5) EXPECT_NEAR(lawValue(1, fit.constants, y) / lawValue(1, truth, y), 1, 0.05) << y;
  EXPECT_TRUE(lawCanEtch(1, fit.constants));
}

// The bulk rate is often the unknown: with law 4, which has no constants, it is fitted alone.
TEST(LawFit, FitsTheBulkRateAloneForALawWithoutConstants) {
  FitSettings s = testing::shippedFit(4);
  s.fitVb = true;
  std::vector<Calibration> data;
  for (float energy : {2.0f, 4.0f})
    for (double angle : {50.0, 90.0}) data.push_back({energy, angle, 5, 1.6, {}, {}});
  ASSERT_NO_FATAL_FAILURE(testing::measureAsMade(s, {}, data));
  for (Calibration& c : data) c.Vb = 1.3;  // the rows' own guess, where the fit starts
  const LawFit fit = fitLaw(s, data);
  EXPECT_EQ(fit.fittedConstants, 0);
  EXPECT_TRUE(fit.constants.empty());
  EXPECT_NEAR(fit.Vb, 1.6, 0.005);
  ASSERT_EQ(fit.uncertainties.size(), 1u);
  EXPECT_GT(fit.VbSigma, 0);
  EXPECT_EQ(fit.dof, 8 - 1);
  ASSERT_EQ(fit.atBound.size(), 1u);
  EXPECT_FALSE(fit.atBound[0]);
  // The search's runs share the cores in a fixed way: the same result on one thread.
  s.threads = 1;
  const LawFit alone = fitLaw(s, data);
  EXPECT_EQ(alone.Vb, fit.Vb);
  EXPECT_EQ(alone.chi2, fit.chi2);
  EXPECT_EQ(alone.evaluations, fit.evaluations);
  EXPECT_EQ(alone.localRuns, fit.localRuns);
}

// Noise-free tracks of `truth`: 1.5 to 6.5 MeV at 30 to 90 degrees, 5 h at 1.5 um/h.
std::vector<Calibration> madeTracks(const FitSettings& s, const std::vector<float>& truth) {
  std::vector<Calibration> data;
  for (float energy : {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f})
    for (double angle : {30.0, 45.0, 60.0, 75.0, 85.0, 90.0}) data.push_back({energy, angle, 5, 1.5, {}, {}});
  testing::measureAsMade(s, truth, data);  // a track that does not develop fails the test
  return data;
}

// From a start in another valley a local run alone stops at a local minimum (chi2 52 103
// after 1 697 evaluations: tracks that do not develop there); the search's spread starts
// find the valley of the truth, whose chi2 is 0 (the tracks were made with the same model),
// and end on its floor, long and flat where A1 and A5 trade off (V near y = 0, which the
// axes hardly see): within kReachedChi2 of 0 and within a few sigma of the truth.
TEST(LawFit, TheGlobalSearchLeavesALocalMinimum) {
  constexpr double kReachedChi2 = 0.2;  // of 72 residuals: no measurable difference
  constexpr double kLargestPull = 3;
  const std::vector<float>& truth = testing::kLawOneTruth;
  FitSettings s = testing::shippedFit(1);
  const std::vector<Calibration> data = madeTracks(s, truth);
  s.start = {40, 1, 2, 0.01, 0.1};
  s.globalSearch = false;
  s.maxEvaluations = 60;  // the local run's chi2 only falls further, to 52 103
  const LawFit local = fitLaw(s, data);
  EXPECT_GT(local.chi2, 1000);
  EXPECT_EQ(local.localRuns, 1);
  s.globalSearch = true;
  s.maxEvaluations = FitSettings{}.maxEvaluations;
  const LawFit global = fitLaw(s, data);
  EXPECT_LT(global.chi2, kReachedChi2) << "after " << global.evaluations << " evaluations";
  EXPECT_GT(global.localRuns, 1);
  ASSERT_EQ(global.uncertainties.size(), truth.size());
  for (size_t k = 0; k < truth.size(); ++k) {
    EXPECT_LT(std::abs(global.constants[k] - truth[k]), kLargestPull * global.uncertainties[k]) << "A" << k + 1;
  }
  // Every other minimum reported lies within the reported chi2 of the best and is another.
  for (const OtherMinimum& m : global.otherMinima) {
    EXPECT_LE(m.chi2, global.chi2 + kOtherMinimumChi2);
    EXPECT_NE(m.constants, global.constants);
  }
}

// Ends of local runs in the same place are one minimum (the lowest kept); those apart in
// any value, or beyond the chi2 order, stay distinct and ordered by chi2.
TEST(LawFitSearch, KeepsTheDistinctMinima) {
  const std::vector<double> lo = {0, 0}, hi = {200, 20};
  const std::vector<FoundMinimum> found = {
      {{10, 0.5}, 3.0},        // another valley
      {{9, 0.3}, 1.2},         // the best
      {{9.005, 0.3003}, 1.25}, // the best again, within 0.1 percent of each value
      {{9, 0.303}, 1.1},       // apart by 1 percent in the second value: lower still
      {{9, 1e-6}, 5.0},        // a value near 0 against a span of 20: one with the next
      {{9, 2e-6}, 4.0},
  };
  const std::vector<FoundMinimum> distinct = distinctMinima(found, lo, hi);
  ASSERT_EQ(distinct.size(), 4u);
  EXPECT_EQ(distinct[0].chi2, 1.1);
  EXPECT_EQ(distinct[1].chi2, 1.2);
  EXPECT_EQ(distinct[2].chi2, 3.0);
  EXPECT_EQ(distinct[3].chi2, 4.0);
  EXPECT_EQ(distinct[3].x[1], 2e-6);
}

// The 1 sigma band of V(y), propagated through the covariance of the constants, holds the
// true law in about 68 % of noisy calibrations at each residual range the tracks fix V at.
// Draws of 0.1 um noise on tracks of law 1 with {9, 5, 0.3, 0.05, 0.7}, each fitted from the
// truth (the band, not the search, is tested) with a simplex just long enough to end within
// a few hundredths of the least chi2: one stopped earlier lies nearer the truth than the
// least does and would hold it more often. The tracks are chosen cheap to form: all but
// the 1 MeV one are etched along part of their range only; that one, etched to its end,
// fixes V below 5 um.
TEST(LawFit, TheBandOfTheLawCoversTheTruth) {
  const std::vector<float>& truth = testing::kLawOneTruth;
  FitSettings s = testing::shippedFit(1);
  s.start = {truth.begin(), truth.end()};
  s.maxEvaluations = 150;
  s.threads = 1;  // the draws share the cores
  s.globalSearch = false;  // from the truth: the band, not the search, is tested
  const std::vector<testing::Exposure> exposures = {{1, 60, 1},   {2, 40, 0.7}, {3, 40, 1}, {3, 60, 1},
                                                    {4.5, 40, 2}, {4.5, 60, 3}, {6, 40, 3}, {6, 60, 5}};
  std::vector<Calibration> data = testing::exposed(exposures, 1.5);
  ASSERT_NO_FATAL_FAILURE(testing::measureAsMade(s, truth, data));
  constexpr int kDraws = 60;
  std::vector<std::vector<Calibration>> draws(kDraws, data);
  std::mt19937 random(20261226);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  for (std::vector<Calibration>& d : draws) {
    for (Calibration& c : d) {
      // The model's axes with noise of the default sigma.
      c.measured.majorAxis += noise(random);
      c.measured.minorAxis += noise(random);
    }
  }
  std::vector<LawFit> fits(kDraws);
  runChunks(kDraws, availableCores(), [&](int d) { fits[static_cast<size_t>(d)] = fitLaw(s, draws[static_cast<size_t>(d)]); });
  // [um]: from 2 um, where the data fix V only loosely (sigma half of V), to 25 um, within
  // the 6 MeV range of 33 um. Below 5 um the linearised band is wider than the scatter of
  // the fits (it held the truth in 88 of 100 fits run to their end at 2 um, 93 % here), so
  // there it is only checked not to be too narrow.
  const std::vector<double> ys = {2, 4, 7, 10, 15, 20, 25};
  constexpr double kLoosest = 5;  // [um]
  std::vector<int> held(ys.size(), 0);
  int fitted = 0;
  for (const LawFit& fit : fits) {
    if (fit.covariance.empty()) continue;
    ++fitted;
    for (size_t i = 0; i < ys.size(); ++i) {
      const LawPoint p = lawPoint(1, fit, ys[i]);
      if (std::abs(p.V - lawValue(1, truth, ys[i])) <= p.sigma) ++held[i];
    }
  }
  ASSERT_GE(fitted, kDraws * 9 / 10);
  // Three binomial errors of a 68.3 % fraction of the draws fitted (0.18 of 60).
  const double tolerance = 3 * std::sqrt(0.683 * 0.317 / fitted);
  for (size_t i = 0; i < ys.size(); ++i) {
    const double share = static_cast<double>(held[i]) / fitted;
    if (ys[i] < kLoosest) {
      EXPECT_GE(share, 0.683 - tolerance) << "y = " << ys[i] << " um";
    } else {
      EXPECT_NEAR(share, 0.683, tolerance) << "y = " << ys[i] << " um";
    }
    std::printf("y = %g um: %d of %d\n", ys[i], held[i], fitted);
  }
}

TEST(LawBounds, TheVettingOfOwnConstants) {
  EXPECT_TRUE(lawCanEtch(1, {11.45f, 4, 0.339f, 0.044f, 0.58f}));
  EXPECT_FALSE(lawCanEtch(1, {0, 0, 0, 0, 0}));            // V = 1 everywhere
  EXPECT_FALSE(lawCanEtch(1, {5, -1, 1, 0.01f, 10}));      // below 1 at larger y
  EXPECT_TRUE(lawCanEtch(2, {0.1f, 1, 1.27f, 1}));
  EXPECT_FALSE(lawCanEtch(2, {1, 0.1f, 1.27f, 1}));        // A1 > A2: below 1
}

}  // namespace
}  // namespace korv
