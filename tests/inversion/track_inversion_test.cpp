// Inversions of forward tracks: the truth among the solutions, noise, the edges of the region.
#include "inversion/track_inversion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "inversion/inversion_test_support.h"

namespace korv {
namespace {

using testing::shippedConditions;

// A coarse table over 1 to 6 MeV and 5 to 90 degrees, built once for the suite.
class TrackInversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    table_ = std::make_unique<ForwardTable>(
        buildForwardTable(shippedConditions(), tableAxis(1, 6, kTableEnergyStep), tableAxis(5, 90, kTableAngleStep)));
    surrogate_ = std::make_unique<Surrogate>(*table_);
  }
  static void TearDownTestSuite() {
    surrogate_.reset();
    table_.reset();
  }

  static Measurement measured(float energy, double angle, double sigma = kDefaultAxisSigma) {
    const TrackAxes a = forwardTrack(shippedConditions(), energy, angle);
    EXPECT_TRUE(a.developed);
    return {a.majorAxis, a.minorAxis, std::nullopt, sigma, sigma, kDefaultDepthSigma};
  }

  static Inversion invert(const Measurement& m) { return invertTrack(shippedConditions(), *surrogate_, m); }

  // The solution nearest the truth in units of its sigmas, or null.
  static const Solution* nearestTo(const Inversion& r, double energy, double angle, double& distance) {
    const Solution* best = nullptr;
    distance = INFINITY;
    for (const Solution& s : r.solutions) {
      // In sigmas, or half widths of the interval where the data give no sigma (one-sided).
      const double se = std::isfinite(s.energySigma) ? s.energySigma : (s.energyBounds.upper - s.energyBounds.lower) / 2;
      const double sa = std::isfinite(s.angleSigma) ? s.angleSigma : (s.angleBounds.upper - s.angleBounds.lower) / 2;
      const double d = std::hypot((s.energy - energy) / se, (s.angle - angle) / sa);
      if (d < distance) distance = d, best = &s;
    }
    return best;
  }

  static std::unique_ptr<ForwardTable> table_;
  static std::unique_ptr<Surrogate> surrogate_;
};

std::unique_ptr<ForwardTable> TrackInversion::table_;
std::unique_ptr<Surrogate> TrackInversion::surrogate_;

TEST_F(TrackInversion, FindsTheEnergyAndAngleOfForwardTracks) {
  struct Case {
    float energy;
    double angle;
  };
  // Oblique at several depths of the range, steep, perpendicular, and 0.7 degrees above
  // the critical angle of law 1 (7.63 degrees), where the nodes below are undeveloped.
  const Case cases[] = {{3, 45}, {4.5, 60}, {2, 70}, {1.6, 30}, {5.2, 85}, {4, 90}, {2, 8.3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.energy) + " MeV, " + std::to_string(k.angle) + " deg");
    const Inversion r = invert(measured(k.energy, k.angle));
    ASSERT_FALSE(r.solutions.empty());
    double distance = 0;
    const Solution* s = nearestTo(r, k.energy, k.angle, distance);
    // Noise-free: the refined point lies well inside one sigma of the truth.
    EXPECT_LT(distance, 1.0);
    EXPECT_LE(s->chi2, 1.0);
    EXPECT_TRUE(s->energySigma > 0 || s->energyBounds.upperAtEnd || s->energyBounds.lowerAtEnd);
    EXPECT_TRUE(s->angleSigma > 0 || s->angleBounds.upperAtEnd || s->angleBounds.lowerAtEnd);
    EXPECT_LT(s->energyBounds.lower, s->energyBounds.upper);
    EXPECT_LT(s->angleBounds.lower, s->angleBounds.upper);
  }
}

// The model's axes reported with a solution are the forward model's, or the table's where
// it promises to keep within a tenth of sigma of them: both ways, within that.
TEST_F(TrackInversion, ReportsTheModelsAxesAtEachSolution) {
  struct Case {
    float energy;
    double angle;
  };
  const Case cases[] = {{3, 45}, {4.5, 60}, {2, 70}, {5.2, 85}, {4, 90}, {2, 8.3}};
  int solutions = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.energy) + " MeV, " + std::to_string(k.angle) + " deg");
    const Measurement m = measured(k.energy, k.angle);
    for (const Solution& s : invert(m).solutions) {
      const TrackAxes model = forwardTrack(shippedConditions(), static_cast<float>(s.energy), s.angle);
      ASSERT_TRUE(model.developed);
      EXPECT_NEAR(s.model.majorAxis, model.majorAxis, 0.1 * m.sigmaMajor);
      EXPECT_NEAR(s.model.minorAxis, model.minorAxis, 0.1 * m.sigmaMinor);
      EXPECT_NEAR(s.model.depth, model.depth, 0.1 * m.sigmaDepth);
      EXPECT_DOUBLE_EQ(s.chi2, misfit(m, s.model));
      ++solutions;
    }
  }
  EXPECT_GE(solutions, 6);
}

TEST_F(TrackInversion, TheTruthLiesWithinTwoSigmaOfASolutionInMostNoisyDraws) {
  std::mt19937 random(20261224);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  const Measurement truth = measured(3.5, 55);
  int within = 0;
  constexpr int kDraws = 50;
  for (int k = 0; k < kDraws; ++k) {
    Measurement m = truth;
    m.majorAxis += noise(random);
    m.minorAxis += noise(random);
    double distance = 0;
    nearestTo(invert(m), 3.5, 55, distance);
    // Two sigma in each of energy and angle.
    within += distance <= 2 * std::sqrt(2.0);
  }
  // A 2-sigma region in two dimensions holds 86 percent of draws (with correlation ignored
  // in the distance, somewhat more or less): most, not all.
  EXPECT_GE(within, 38);
}

TEST_F(TrackInversion, ATighterSigmaNarrowsTheUncertainties) {
  const Inversion wide = invert(measured(4.5, 60, 0.2));
  const Inversion narrow = invert(measured(4.5, 60, 0.05));
  double distance = 0;
  const Solution* w = nearestTo(wide, 4.5, 60, distance);
  const Solution* n = nearestTo(narrow, 4.5, 60, distance);
  ASSERT_TRUE(w != nullptr && n != nullptr);
  // The sigmas scale with the measurement's sigma: 4 times narrower, within 20 percent.
  EXPECT_NEAR(w->energySigma / n->energySigma, 4, 0.8);
  EXPECT_NEAR(w->angleSigma / n->angleSigma, 4, 0.8);
}

TEST_F(TrackInversion, GivesBothBranchesOfAnAmbiguousOpening) {
  // 3 MeV at 45 degrees opens like 2.46 MeV at 32 degrees.
  const Inversion r = invert(measured(3, 45));
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_NEAR(r.solutions[0].energy, 2.46, 0.05);
  EXPECT_NEAR(r.solutions[0].angle, 32.1, 0.5);
  EXPECT_NEAR(r.solutions[1].energy, 3, 0.01);
  EXPECT_NEAR(r.solutions[1].angle, 45, 0.1);
  for (const Solution& s : r.solutions) EXPECT_LE(s.chi2, kAcceptedMisfit);
}

TEST_F(TrackInversion, AnOpeningNoParticleInTheRegionMakesHasNoSolution) {
  struct Case {
    const char* what;
    Measurement m;
  };
  const Case cases[] = {{"too large", {40, 35, std::nullopt}}, {"too elongated", {20, 1, std::nullopt}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Inversion r = invert(k.m);
    EXPECT_TRUE(r.solutions.empty());
    EXPECT_GT(r.nearest.chi2, kAcceptedMisfit);
    EXPECT_TRUE(std::isfinite(r.nearest.chi2));
  }
}

TEST_F(TrackInversion, AMeasuredDepthSettlesTheBranch) {
  const TrackAxes a = forwardTrack(shippedConditions(), 3, 45);
  const Measurement m{a.majorAxis, a.minorAxis, a.depth, 0.1, 0.1, 0.2};
  const Inversion r = invert(m);
  ASSERT_EQ(r.solutions.size(), 1u);
  EXPECT_NEAR(r.solutions[0].energy, 3, 0.01);
  EXPECT_NEAR(r.solutions[0].angle, 45, 0.1);
}

// How often the 68 percent intervals of the branch nearest the truth hold it, in noisy draws.
struct Coverage {
  int draws = 0, energy = 0, angle = 0, both = 0, ellipse = 0, withEllipse = 0;
};

Coverage coverageOf(const Surrogate& surrogate, float energy, double angle, int draws, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  const TrackAxes a = forwardTrack(shippedConditions(), energy, angle);
  Coverage c;
  for (int k = 0; k < draws; ++k) {
    Measurement m{a.majorAxis + noise(random), a.minorAxis + noise(random), std::nullopt};
    const Inversion r = invertTrack(shippedConditions(), surrogate, m);
    const Solution* best = nullptr;
    double nearest = INFINITY;
    for (const Solution& s : r.solutions) {
      const double d = std::hypot((s.energy - energy) / (s.energyBounds.upper - s.energyBounds.lower),
                                  (s.angle - angle) / (s.angleBounds.upper - s.angleBounds.lower));
      if (d < nearest) nearest = d, best = &s;
    }
    ++c.draws;
    if (best == nullptr) continue;
    const bool e = best->energyBounds.lower <= energy && energy <= best->energyBounds.upper;
    const bool g = best->angleBounds.lower <= angle && angle <= best->angleBounds.upper;
    c.energy += e, c.angle += g, c.both += e && g;
    if (std::isfinite(best->correlation)) {
      // The 68 percent ellipse of two quantities: a squared distance of 2.30.
      const double u = (best->energy - energy) / best->energySigma, v = (best->angle - angle) / best->angleSigma;
      const double rho = best->correlation;
      ++c.withEllipse;
      c.ellipse += (u * u - 2 * rho * u * v + v * v) / (1 - rho * rho) <= 2.2957489;
    }
  }
  return c;
}

TEST_F(TrackInversion, TheIntervalsHoldTheTruthAsOftenAsTheySay) {
  struct Case {
    float energy;
    double angle;
  };
  // Oblique, and perpendicular: the end of the angle's domain, where the estimate lies below
  // the truth and a symmetric sigma held it in a quarter to under half of the draws.
  const Case cases[] = {{3.5f, 55}, {4, 90}};
  constexpr int kDraws = 100;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.energy) + " MeV, " + std::to_string(k.angle) + " deg");
    const Coverage c = coverageOf(*surrogate_, k.energy, k.angle, kDraws, 20261225);
    // 68 percent of 100 draws: 68 +- 4.7, here within 2.7 of those standard deviations. At
    // 90 degrees the angle's interval, cut by the domain's end, may hold the truth more often.
    EXPECT_GE(c.energy, 56);
    EXPECT_LE(c.energy, 81);
    EXPECT_GE(c.angle, 56);
    EXPECT_LE(c.angle, k.angle < 90 ? 81 : 90);
    // Both at once: at least the product of the two, 46 percent (Sidak), less 2.2 deviations.
    EXPECT_GE(c.both, 35);
    // The ellipse of sigma and correlation where one is given: 68 percent inside a squared
    // distance of 2.30. At 90 degrees an ellipse is given only where the angle's interval
    // closed below 90, so it cannot hold the truth.
    if (k.angle < 90) {
      EXPECT_GE(c.ellipse, 56 * c.withEllipse / 100);
      EXPECT_LE(c.ellipse, 81 * c.withEllipse / 100);
      EXPECT_GE(c.withEllipse, 90);
    }
  }
}

TEST_F(TrackInversion, ABranchAtTheTopOfTheRegionIsMarkedWithAOneSidedInterval) {
  // 6.04 MeV lies beyond the region's 6 MeV, by less than its uncertainty.
  const Inversion r = invert(measured(6.04f, 60));
  ASSERT_FALSE(r.solutions.empty());
  const Solution& s = r.solutions.back();
  EXPECT_TRUE(s.atBound);
  EXPECT_DOUBLE_EQ(s.energy, 6);
  EXPECT_DOUBLE_EQ(s.energyBounds.upper, 6);
  EXPECT_TRUE(s.energyBounds.upperAtEnd);
  EXPECT_LT(s.energyBounds.lower, 6);
  EXPECT_FALSE(std::isfinite(s.energySigma));
  EXPECT_FALSE(std::isfinite(s.correlation));
  for (const Solution& inner : r.solutions) {
    if (&inner != &s) {
      EXPECT_FALSE(inner.atBound);
    }
  }
}

// Where the forward model changes faster than the table's nodes follow, the table has finer
// nodes: the major axis has a kink in angle near 3.8 MeV at 30.5 degrees after 5 h at
// 1.6 um/h (law 4), and once only 3.685 MeV at 27.29 degrees was found for this opening.
TEST(TrackInversionKink, FindsTheBranchAtAKinkOfTheAxes) {
  Conditions c = shippedConditions();
  c.law = 4;
  c.Vb = 1.6;
  const ForwardTable table = buildForwardTable(c, tableAxis(3, 4.5, kTableEnergyStep), tableAxis(20, 40, kTableAngleStep));
  EXPECT_FALSE(table.refined.empty());
  const Surrogate surrogate(table);
  const Inversion r = invertTrack(c, surrogate, {17.6073, 6.1182, std::nullopt});
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_NEAR(r.solutions[0].energy, 3.685, 0.01);
  EXPECT_NEAR(r.solutions[1].energy, 3.809, 0.01);
  EXPECT_NEAR(r.solutions[1].angle, 30.53, 0.1);
}

// Within a degree above the development threshold the opening grows from nothing to 4 um,
// faster than the table's 1 degree nodes: the table is refined there, and a noise-free track
// lies inside the intervals of one of its branches (along the threshold the opening hardly
// changes with energy, so the energy's interval is wide).
TEST(TrackInversionThreshold, FindsTracksJustAboveTheDevelopmentThreshold) {
  const Conditions c = shippedConditions();
  const ForwardTable table = buildForwardTable(c, tableAxis(0.5, 6.5, kTableEnergyStep), tableAxis(5, 20, kTableAngleStep));
  const Surrogate surrogate(table);
  for (float energy : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
    // The threshold to a thousandth of a degree.
    double below = 5, above = 20;
    while (above - below > 1e-3) {
      const double mid = (below + above) / 2;
      (forwardTrack(c, energy, mid).developed ? above : below) = mid;
    }
    for (double offset : {0.15, 0.5, 0.9}) {
      const double angle = above + offset;
      SCOPED_TRACE(std::to_string(energy) + " MeV, " + std::to_string(angle) + " deg");
      const TrackAxes a = forwardTrack(c, energy, angle);
      ASSERT_TRUE(a.developed);
      const Inversion r = invertTrack(c, surrogate, {a.majorAxis, a.minorAxis, std::nullopt});
      const bool held = std::any_of(r.solutions.begin(), r.solutions.end(), [&](const Solution& s) {
        return s.energyBounds.lower <= energy && energy <= s.energyBounds.upper && s.angleBounds.lower <= angle &&
               angle <= s.angleBounds.upper;
      });
      EXPECT_TRUE(held);
    }
  }
}

// A long valley of chi2: 4.18108 x 0.62931 um after 7 h at 1.2 um/h (law 1). The forward
// model's chi2 stays below 0.65 from the best point, 6.70 MeV at 32.4 degrees, down to
// 6.54 MeV at 30.5 degrees; a fallback sigma of 0.01 MeV once hid that.
TEST(TrackInversionValley, TheIntervalsFollowAValleyOfChi2) {
  Conditions c = shippedConditions();
  c.etchTime = 7;
  c.Vb = 1.2;
  const ForwardTable table = buildForwardTable(c, tableAxis(5.5, 8, kTableEnergyStep), tableAxis(15, 50, kTableAngleStep));
  const Surrogate surrogate(table);
  const Inversion r = invertTrack(c, surrogate, {4.18108, 0.62931, std::nullopt});
  ASSERT_EQ(r.solutions.size(), 1u);
  const Solution& s = r.solutions[0];
  EXPECT_NEAR(s.energy, 6.7, 0.05);
  EXPECT_LE(s.energyBounds.lower, 6.54);
  EXPECT_LE(s.angleBounds.lower, 30.5);
  EXPECT_GE(s.energyBounds.upper, 6.72);
  EXPECT_GE(s.angleBounds.upper, 32.5);
  EXPECT_FALSE(s.energyBounds.lowerAtEnd || s.energyBounds.upperAtEnd);
  // The sigma, whatever gives it, spans the valley's half width.
  EXPECT_GE(s.energySigma, 0.08);
  EXPECT_GE(s.angleSigma, 1);
}

}  // namespace
}  // namespace korv
