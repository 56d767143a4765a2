// The bound of the table's interpolation: known only where the nodes can tell, above the
// interpolation's miss on smooth tables and at kinks, and above the forward model's miss.
#include "inversion/interpolation_bound.h"

#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "inversion/forward_table.h"
#include "inversion/inversion_test_support.h"
#include "inversion/track_misfit.h"

namespace korv {
namespace {

// A table of 12 x 12 nodes over 1 to 2.1 MeV and 30 to 41 degrees whose axes and depth are
// f(energy, angle), and no refined cell.
ForwardTable tableOf(const std::function<double(double, double)>& f) {
  ForwardTable t{{1, 2.1, 12}, {30, 41, 12}, {}, {}, {}};
  for (int i = 0; i < t.energy.count; ++i) {
    for (int j = 0; j < t.angle.count; ++j) {
      const float v = static_cast<float>(f(t.energy.at(i), t.angle.at(j)));
      t.nodes.push_back({true, v, v, v});
    }
  }
  return t;
}

// The largest miss of the interpolation of f in cell (i, j), on a 9 x 9 grid of points in it.
double largestMiss(const Surrogate& s, const std::function<double(double, double)>& f, int i, int j) {
  double miss = 0;
  for (int a = 1; a <= 9; ++a) {
    for (int b = 1; b <= 9; ++b) {
      const double e = s.table.energy.at(i) + a * s.table.energy.step() / 10;
      const double g = s.table.angle.at(j) + b * s.table.angle.step() / 10;
      miss = std::max(miss, std::abs(s.at(e, g).major - static_cast<double>(static_cast<float>(f(e, g)))));
    }
  }
  return miss;
}

TEST(InterpolationBound, IsKnownOnlyWhereTheNodesAroundACellExist) {
  ForwardTable t = tableOf([](double e, double a) { return 10 + e + 0.1 * a; });
  t.nodes[static_cast<size_t>(6 * 12 + 6)].developed = false;  // node (6, 6)
  t.refinedCells = {3 * 11 + 3};
  t.refined.push_back({{t.energy.at(3), t.energy.at(4), 3}, {t.angle.at(3), t.angle.at(4), 5}, {}, {}, {}});
  t.refined.back().nodes.assign(15, {true, 10, 10, 10});
  const Surrogate s(t);
  struct Case {
    int i, j;
    bool known;
    const char* why;
  };
  const Case cases[] = {{2, 2, true, "inner cell"},
                        {0, 5, false, "first energy cell: no node before it"},
                        {10, 5, false, "last energy cell"},
                        {5, 0, false, "first angle cell"},
                        {5, 10, false, "last angle cell"},
                        {3, 3, false, "refined cell"},
                        {5, 5, false, "an undeveloped node among its 4 x 4"},
                        {7, 7, false, "an undeveloped node at a corner of its 4 x 4"},
                        {4, 4, false, "an undeveloped node at the far corner of its 4 x 4"},
                        {8, 8, true, "beyond the undeveloped node's reach"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    const InterpolationBound b = s.boundAt(t.energy.at(k.i) + 0.3 * t.energy.step(), t.angle.at(k.j) + 0.6 * t.angle.step());
    EXPECT_EQ(std::isfinite(b.major), k.known);
    EXPECT_EQ(std::isfinite(b.minor), k.known);
    EXPECT_EQ(std::isfinite(b.depth), k.known);
  }
}

TEST(InterpolationBound, LiesAboveTheMissOfSmoothTablesAndKinks) {
  struct Case {
    const char* what;
    std::function<double(double, double)> f;
  };
  const Case cases[] = {
      {"a plane: only the grain", [](double e, double a) { return 10 + 2 * e - 0.05 * a; }},
      {"a cubic", [](double e, double a) { return 10 + 4 * e * e * e - 0.001 * a * a * a / 30; }},
      {"a steep exponential", [](double e, double a) { return 10 * std::exp(-3 * e) + std::sin(a / 3); }},
      {"a kink between nodes", [](double e, double a) { return 10 + 2 * std::abs(e - 1.55) + 0.01 * a; }},
      {"a kink at a node", [](double e, double a) { return 10 + std::abs(a - 35) / 4 - e; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const ForwardTable t = tableOf(k.f);
    const Surrogate s(t);
    for (int i = 1; i + 2 < t.energy.count; ++i) {
      for (int j = 1; j + 2 < t.angle.count; ++j) {
        const double bound = s.boundAt(t.energy.at(i) + 0.5 * t.energy.step(), t.angle.at(j) + 0.5 * t.angle.step()).major;
        ASSERT_TRUE(std::isfinite(bound));
        EXPECT_GE(bound, kModelGrain);
        EXPECT_LE(largestMiss(s, k.f, i, j), bound) << "cell " << i << ", " << j;
      }
    }
  }
}

// Where the nodes promise a tenth of the default sigma, the forward model keeps to it: 200
// points (fixed seed) of a table of law 1 over 2 to 4 MeV and 30 to 88 degrees.
TEST(InterpolationBound, HoldsTheForwardModelWhereItPromisesATenthOfSigma) {
  const Conditions c = testing::shippedConditions();
  const ForwardTable t = buildForwardTable(c, tableAxis(2, 4, kTableEnergyStep), tableAxis(30, 88, kTableAngleStep));
  const Surrogate s(t);
  std::mt19937 random(20261226);
  std::uniform_real_distribution<double> energy(2, 4), angle(30, 88);
  constexpr double kPromise = 0.1 * kDefaultAxisSigma;  // [um]
  int promised = 0;
  for (int k = 0; k < 200; ++k) {
    const double e = static_cast<float>(energy(random)), a = angle(random);
    const InterpolationBound b = s.boundAt(e, a);
    if (!(b.major <= kPromise && b.minor <= kPromise)) continue;
    ++promised;
    const TrackAxes model = forwardTrack(c, static_cast<float>(e), a);
    const Surrogate::Value v = s.at(e, a);
    ASSERT_TRUE(model.developed && v.usable);
    EXPECT_LE(std::abs(v.major - model.majorAxis), kPromise) << e << " MeV, " << a << " deg";
    EXPECT_LE(std::abs(v.minor - model.minorAxis), kPromise) << e << " MeV, " << a << " deg";
  }
  // Most of a smooth region is promised.
  EXPECT_GE(promised, 100);
}

}  // namespace
}  // namespace korv
