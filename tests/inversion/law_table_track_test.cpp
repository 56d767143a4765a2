// Tracks under a law given as a table: law 1 tabulated at its rows gives law 1's tracks, an
// inversion finds the particle that made a table-law track, and the cache key holds the rows.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "etch_model/law_table_curve.h"
#include "inversion/forward_table.h"
#include "inversion/inversion_test_support.h"
#include "inversion/table_cache.h"
#include "inversion/track_inversion.h"

namespace korv {
namespace {

using testing::shippedConditions;

// Law 1's defaults at the rows of a lab's calibration: dense where V rises to its peak,
// sparse along the tail.
LawTablePointer law1AtRows() {
  RunParameters law1;
  law1.detector = 'C';
  law1.lawNumber = 1;
  law1.constantsChoice = 'D';
  const std::vector<float> rows = {0, 0.25, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 30, 40,
                                   50, 60, 80, 100};
  std::vector<float> v;
  for (float y : rows) v.push_back(static_cast<float>(etchRateRatio(law1, y)));
  return std::make_shared<const LawTable>(lawTableOf(rows, v));
}

Conditions tableConditions() {
  Conditions c = shippedConditions();
  c.law = kTableLaw;
  c.lawTable = law1AtRows();
  return c;
}

TEST(LawTableTrack, Law1AtItsRowsGivesLaw1sTrack) {
  struct Case {
    float energy;
    double angle;
  };
  const Case cases[] = {{3, 45}, {4.5, 60}, {2, 70}, {1.6, 30}, {5.2, 85}, {4, 90}};
  // 24 rows: the cubic departs from the formula by up to about 2 % between the peak's rows,
  // which moves an axis by a few thousandths of a micrometre.
  constexpr double kToleranceUm = 0.02;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.energy) + " MeV, " + std::to_string(k.angle) + " deg");
    const TrackAxes law1 = forwardTrack(shippedConditions(), k.energy, k.angle);
    const TrackAxes table = forwardTrack(tableConditions(), k.energy, k.angle);
    ASSERT_TRUE(law1.developed);
    ASSERT_TRUE(table.developed);
    EXPECT_NEAR(table.majorAxis, law1.majorAxis, kToleranceUm);
    EXPECT_NEAR(table.minorAxis, law1.minorAxis, kToleranceUm);
    EXPECT_NEAR(table.depth, law1.depth, kToleranceUm);
  }
}

TEST(LawTableTrack, AnInversionFindsTheParticleOfATableLawTrack) {
  const Conditions c = tableConditions();
  const ForwardTable table = buildForwardTable(c, tableAxis(2.5, 5.5, kTableEnergyStep), tableAxis(30, 80, kTableAngleStep));
  const Surrogate surrogate(table);
  struct Case {
    float energy;
    double angle;
  };
  for (const Case& k : {Case{3, 45}, Case{4.5, 60}, Case{4, 72}}) {
    SCOPED_TRACE(std::to_string(k.energy) + " MeV, " + std::to_string(k.angle) + " deg");
    const TrackAxes a = forwardTrack(c, k.energy, k.angle);
    ASSERT_TRUE(a.developed);
    const Inversion r = invertTrack(c, surrogate, {a.majorAxis, a.minorAxis, std::nullopt, 0.1, 0.1, 0.2});
    bool found = false;
    for (const Solution& s : r.solutions) {
      // Noise-free: the truth lies inside the 68 % intervals of one branch.
      found = found || (s.energyBounds.lower <= k.energy && k.energy <= s.energyBounds.upper &&
                        s.angleBounds.lower <= k.angle && k.angle <= s.angleBounds.upper);
    }
    EXPECT_TRUE(found);
  }
}

TEST(LawTableTrack, TheCacheKeyHoldsTheRowsDigest) {
  const TableAxis e = tableAxis(1, 6, 0.1), a = tableAxis(5, 90, 1);
  const Conditions c = tableConditions();
  Conditions other = c;
  std::vector<float> v = c.lawTable->ratio;
  v[6] *= 1.01f;
  other.lawTable = std::make_shared<const LawTable>(lawTableOf(c.lawTable->residualRange, v));
  Conditions sameRows = c;
  sameRows.lawTable = std::make_shared<const LawTable>(
      lawTableOf(c.lawTable->residualRange, c.lawTable->ratio, "elsewhere.csv", std::string(64, '0')));
  EXPECT_NE(tableKey(other, e, a), tableKey(c, e, a));
  EXPECT_EQ(tableKey(sameRows, e, a), tableKey(c, e, a));  // the rows, not the file, make the law
  EXPECT_NE(tableKey(c, e, a), tableKey(shippedConditions(), e, a));
}

}  // namespace
}  // namespace korv
