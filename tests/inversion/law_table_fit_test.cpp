// The values of a law given as a table fitted to tracks: the published case that laws 1 and
// 2 cannot follow, a noise-free recovery, and the smoothness penalty.
#include "inversion/law_table_fit.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "etch_model/law_table_curve.h"
#include "inversion/inversion_test_support.h"

namespace korv {
namespace {

using testing::shippedConditions;

// A track at 90 degrees: its opening is a circle, measured as its diameter.
Calibration perpendicular(float energy, double hours, double Vb, double diameter, double sigma) {
  Calibration c;
  c.energy = energy;
  c.angle = 90;
  c.etchTime = hours;
  c.Vb = Vb;
  c.measured = {diameter, diameter, std::nullopt, sigma, sigma, kDefaultDepthSigma};
  return c;
}

std::vector<double> law1At(const std::vector<float>& nodes) {
  RunParameters law1;
  law1.detector = 'C';
  law1.lawNumber = 1;
  law1.constantsChoice = 'D';
  std::vector<double> v;
  for (float y : nodes) v.push_back(etchRateRatio(law1, y));
  return v;
}

TEST(LawTableFit, SmoothnessPenaltyIsTheSecondDifferenceOfLnV) {
  // Evenly spaced: the plain second difference; ln V straight in y costs nothing.
  EXPECT_DOUBLE_EQ(smoothnessPenalty({0, 1, 2}, {0, 1, 0}, 2.0), 2.0 * 4.0);
  EXPECT_NEAR(smoothnessPenalty({0, 1, 3, 7}, {0, 0.5, 1.5, 3.5}, 1.0), 0.0, 1e-15);
}

// 4 MeV at 90 degrees, 1.73 um/h: an opening radius of 2.8 +- 0.3 um after 3 h and
// 6.8 +- 0.3 um after 6 h, both axes the diameter.
std::vector<Calibration> publishedOpenings() {
  return {perpendicular(4, 3, 1.73, 5.6, 0.6), perpendicular(4, 6, 1.73, 13.6, 0.6)};
}

TableFitSettings publishedSettings(double smoothness) {
  TableFitSettings s;
  s.nodes = {0, 5, 10, 20, 30};
  s.start = law1At(s.nodes);
  s.smoothness = smoothness;
  s.base = shippedConditions();
  return s;
}

TEST(LawTableFit, FollowsThePublishedOpeningsThatLaw1Misses) {
  const std::vector<Calibration> data = publishedOpenings();
  const TableFitSettings s = publishedSettings(kDefaultSmoothness);
  // Law 1's defaults miss both openings by more than 1.5 sigma.
  Conditions law1 = s.base;
  for (const Calibration& c : data) {
    law1.etchTime = c.etchTime;
    law1.Vb = c.Vb;
    EXPECT_GT(misfit(c.measured, forwardTrack(law1, c.energy, c.angle)), 2 * 1.5 * 1.5);
  }
  const TableFit fit = fitLawTable(s, data);
  ASSERT_EQ(fit.fitted.size(), 2u);
  for (size_t k = 0; k < data.size(); ++k) {
    ASSERT_TRUE(fit.fitted[k].developed);
    EXPECT_NEAR(fit.fitted[k].majorAxis, data[k].measured.majorAxis, data[k].measured.sigmaMajor);
  }
  EXPECT_EQ(fit.values, 4);
  ASSERT_GT(fit.dof, 0);
  EXPECT_LE(fit.chi2 / fit.dof, 1.0);  // laws 1 and 2 fitted: 10.3 in all
  // Two openings fix about two numbers of the law; the penalty the rest.
  EXPECT_GT(fit.effectiveParameters, 1.0);
  EXPECT_LT(fit.effectiveParameters, 3.0);
  ASSERT_EQ(fit.ratioSigma.size(), s.nodes.size());
  for (size_t k = 0; k < s.nodes.size(); ++k) {
    EXPECT_GE(fit.table->ratio[k], 1.0f);
    EXPECT_GT(fit.ratioSigma[k], 0);
  }
}

TEST(LawTableFit, AHeavierPenaltyGivesASmootherTable) {
  const std::vector<Calibration> data = publishedOpenings();
  const TableFit light = fitLawTable(publishedSettings(0.1), data);
  const TableFit heavy = fitLawTable(publishedSettings(100), data);
  auto bend = [&](const TableFit& f) {
    std::vector<double> u;
    for (float v : f.table->ratio) u.push_back(std::log(static_cast<double>(v)));
    return smoothnessPenalty(f.table->residualRange, u, 1.0);
  };
  EXPECT_LT(bend(heavy), bend(light));
  EXPECT_LE(light.chi2, heavy.chi2 + 1e-3);
}

TEST(LawTableFit, ANodeBeyondTheTracksWithoutPenaltyLeavesTheFitFreeButUnfixed) {
  // The 3 h opening alone: 4 MeV reach about 22 um, so that V at 80 um shapes neither the
  // curve below 40 um nor the slopes there.
  const std::vector<Calibration> data = {perpendicular(4, 3, 1.73, 5.6, 0.6)};
  TableFitSettings s;
  s.nodes = {0, 10, 20, 40, 60, 80};
  s.start = law1At(s.nodes);
  s.smoothness = 0;
  s.base = shippedConditions();
  const TableFit fit = fitLawTable(s, data);
  EXPECT_NEAR(fit.fitted[0].majorAxis, 5.6, 0.1);  // the other nodes still move
  EXPECT_TRUE(fit.ratioSigma.empty());  // not fixed by the data, nor by a penalty
}

TEST(LawTableFit, RecoversTheTableThatMadeNoiseFreeTracks) {
  // Tracks made with law 1 at six rows; the fit starts from V = 2 everywhere.
  const std::vector<float> nodes = {0, 2, 5, 10, 20, 40};
  const std::vector<double> truth = law1At(nodes);
  std::vector<float> rows(truth.begin(), truth.end());
  Conditions made = shippedConditions();
  made.law = kTableLaw;
  made.lawTable = std::make_shared<const LawTable>(lawTableOf(nodes, rows));
  std::vector<Calibration> data;
  for (float energy : {2.0f, 3.5f, 5.0f, 6.5f}) {
    for (double angle : {40.0, 65.0, 90.0}) {
      const TrackAxes a = forwardTrack(made, energy, angle);
      ASSERT_TRUE(a.developed);
      Calibration c;
      c.energy = energy;
      c.angle = angle;
      c.etchTime = made.etchTime;
      c.Vb = made.Vb;
      c.measured = {a.majorAxis, a.minorAxis, a.depth, 0.1, 0.1, 0.2};
      data.push_back(c);
    }
  }
  TableFitSettings s;
  s.nodes = nodes;
  s.start.assign(nodes.size(), 2.0);
  s.smoothness = 0.001;  // noise-free: let the data speak
  s.base = shippedConditions();
  const TableFit fit = fitLawTable(s, data);
  EXPECT_LT(fit.chi2, 0.5);
  ASSERT_EQ(fit.ratioSigma.size(), nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    // Where the tracks reach (2 um and beyond) V comes back within 3 sigma (and 5 %).
    // Noise-free: every row comes back within 1 %, and within 3 sigma of its uncertainty.
    EXPECT_NEAR(fit.table->ratio[k], truth[k], 0.01 * truth[k]) << nodes[k];
    EXPECT_NEAR(fit.table->ratio[k], truth[k], 3 * fit.ratioSigma[k] + 1e-6) << nodes[k];
  }
}

}  // namespace
}  // namespace korv
