// Inversions of forward tracks: the truth among the solutions, noise, the edges of the region.
#include "inversion/track_inversion.h"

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
      const double d = std::hypot((s.energy - energy) / s.energySigma, (s.angle - angle) / s.angleSigma);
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
    EXPECT_GT(s->energySigma, 0);
    EXPECT_GT(s->angleSigma, 0);
  }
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

}  // namespace
}  // namespace korv
