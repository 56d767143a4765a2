// The exposure's estimator against closed forms, against a direct forward simulation, and its
// sums across threads and shards.
#include "exposure/exposure_histories.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "exposure/exposure_file.h"
#include "exposure/exposure_summary.h"
#include "model/run_error.h"

namespace korv {
namespace {

const std::filesystem::path kData = KORVANDELITE_TEST_SOURCE_DIR "/data";
constexpr double kSigmas = 4;  // a fixed seed; 4 standard errors leave a true factor outside 1 time in 16 000

// A configuration counting every alpha that reaches the face (no track model, no table).
std::string config(const std::string& counting, const std::string& geometry, const std::string& sources,
                   const std::string& exposure = "concentration_Bq_per_m3 = 1000.0\ntime_h = 1.0\n") {
  return "[etching]\ntime_h = 7.0\nbulk_etch_rate_um_per_h = 1.2\n[counting]\nrule = \"all\"\n" + counting +
         "[geometry]\n" + geometry + sources + "[exposure]\n" + exposure;
}

ExposureSetup setupOf(const std::string& text) {
  return prepareExposure(readExposureText(text, "test.toml", ".", kData), "", 2);
}

ExposureSummary summaryOf(const ExposureSetup& setup, std::int64_t histories, std::uint64_t seed = 7) {
  return summarise(setup, runHistories(setup, seed, histories, 0, 1, 4));
}

const std::string kRadonGas = "[[source]]\nnuclide = \"Rn-222\"\norigin = \"gas\"\n";

TEST(ExposureEstimator, HalfSpaceGivesNineTenthsOfTheAirRangeWithNoVariance) {
  const ExposureSetup setup = setupOf(config("", "kind = \"half-space\"\n", kRadonGas));
  const double range = rangeAt(setup.air, 5.4895);  // [cm]
  EXPECT_NEAR(range, 4.18, 0.01);  // the reference's check value for Rn-222 at 20 C, 1 atm
  const ExposureSummary s = summaryOf(setup, 1000);
  // C t R / 4 per cm2: 3.6 decays per cm3 per kBq h m^-3.
  EXPECT_NEAR(s.factor.value, 0.9 * range, 1e-12);
  EXPECT_LT(s.factor.sigma, 1e-9);
  EXPECT_NEAR(s.countedFraction.value, 1.0, 1e-12);
  EXPECT_NEAR(s.expectedPerCm2.value, 0.9 * range, 1e-12);  // 1000 Bq/m3 for 1 h
}

TEST(ExposureEstimator, AirRangeScalesWithTheDensity) {
  const ExposureSetup cold = setupOf("[air]\ntemperature_C = 15.0\n" +
                                     config("", "kind = \"half-space\"\n", kRadonGas));
  EXPECT_NEAR(rangeAt(cold.air, 5.4895), 4.11, 0.01);  // the reference's check value at 15 C
  const ExposureSetup thin = setupOf("[air]\npressure_kPa = 50.6625\n" + config("", "kind = \"half-space\"\n", kRadonGas));
  const ExposureSetup normal = setupOf(config("", "kind = \"half-space\"\n", kRadonGas));
  EXPECT_NEAR(rangeAt(thin.air, 5.4895), 2 * rangeAt(normal.air, 5.4895), 1e-12);
}

struct WindowCase {
  const char* name;
  std::string counting;
  double expected(const PathTable& air) const;
  double e1 = 0, e2 = 0, angle = 0;
};

double WindowCase::expected(const PathTable& air) const {
  const double r0 = rangeAt(air, 5.4895);
  const double band = e2 > 0 ? rangeAt(air, e2) - rangeAt(air, e1) : r0;
  const double c = std::cos(angle * std::numbers::pi / 180);
  return 0.9 * band * c * c;
}

TEST(ExposureEstimator, CountingWindowsOfEnergyAndAngleGiveTheClosedForms) {
  const WindowCase cases[] = {
      {"energy window 2 to 4 MeV: 0.9 (R(E2) - R(E1))", "energy_window_MeV = [2.0, 4.0]\n", 2.0, 4.0, 0},
      {"critical angle 30 deg: x cos^2", "min_angle_deg = 30.0\n", 0, 0, 30},
      {"both", "energy_window_MeV = [1.0, 3.0]\nmin_angle_deg = 50.0\n", 1.0, 3.0, 50},
  };
  for (const WindowCase& c : cases) {
    const ExposureSetup setup = setupOf(config(c.counting, "kind = \"half-space\"\n", kRadonGas));
    const ExposureSummary s = summaryOf(setup, 400000);
    EXPECT_NEAR(s.factor.value, c.expected(setup.air), kSigmas * s.factor.sigma) << c.name;
    EXPECT_LT(s.factor.sigma, 0.01 * s.factor.value) << c.name;
  }
}

TEST(ExposureEstimator, PlateOutOnTheFaceCountsHalfTheDeposits) {
  const ExposureSetup setup = setupOf(config(
      "", "kind = \"half-space\"\n",
      "[[source]]\nnuclide = \"Po-218\"\norigin = \"face\"\nsurface_activity_per_concentration_cm = 12.7\n"));
  const ExposureSummary s = summaryOf(setup, 1000);
  EXPECT_NEAR(s.factor.value, 3.6 * 12.7 / 2, 1e-12);  // half of the decays on each cm2
}

// The solid angle of a w x h rectangle seen from a height d over its centre.
double rectangleSolidAngle(double w, double h, double d) {
  return 4 * std::atan(w * h / 4 / (d * std::sqrt(d * d + w * w / 4 + h * h / 4)));
}

TEST(ExposureEstimator, PointSourceGivesTheSolidAngleAndTheEnergyAfterTheGap) {
  const std::string point = "[[source]]\nenergy_MeV = 5.0\norigin = \"point\"\n";
  const std::string exposure = "activity_Bq = 1.0\ntime_h = 1.0\n";
  for (double d : {0.5, 2.0}) {
    const ExposureSetup setup = setupOf("[detector]\nwidth_cm = 0.4\nheight_cm = 0.2\n" +
                                        config("", "kind = \"point-source\"\ndistance_cm = " + std::to_string(d) + "\n",
                                               point, exposure));
    const ExposureSummary s = summaryOf(setup, 200000);
    const double fraction = rectangleSolidAngle(0.4, 0.2, d) / (4 * std::numbers::pi);
    EXPECT_NEAR(s.factor.value, fraction, kSigmas * s.factor.sigma) << d;
    EXPECT_LT(s.factor.sigma, 0.002 * fraction) << d;
  }
  // A small face: every alpha arrives with E(d) = R^-1(R(E0) - d).
  const ExposureSetup small = setupOf("[detector]\nwidth_cm = 0.01\nheight_cm = 0.01\n" +
                                      config("", "kind = \"point-source\"\ndistance_cm = 2.0\n", point, exposure));
  const double atGap = energyAfter(small.air, 5.0, 2.0);
  RandomStream random(3, StreamPurpose::kHistory, 0);
  for (int k = 0; k < 100; ++k) {
    const Arrival a = sampleArrival(small, small.sources[0], random);
    EXPECT_NEAR(a.energy, atGap, 1e-4);
    EXPECT_GT(a.angleDeg, 89.7);
  }
}

// The direct forward simulation of a small chamber: decays drawn uniformly in the volume (or
// on the walls), isotropic directions, counted where they cross the face with an energy in
// the window. Tracks per cm2 per kBq h m^-3 with its standard error.
Estimate directSimulation(const ExposureSetup& setup, Origin origin, long decays) {
  const ExposureConfig& c = setup.config;
  const double range = rangeAt(setup.air, 5.4895);
  RandomStream random(99, StreamPurpose::kHistory, 0);
  long hits = 0;
  for (long k = 0; k < decays; ++k) {
    double x, y, z;
    const double turn = 2 * std::numbers::pi * random.uniform();
    if (origin == Origin::kGas) {
      const double rho = c.radius * std::sqrt(random.uniform());
      x = rho * std::cos(turn), y = rho * std::sin(turn), z = c.height * random.uniform();
    } else if (random.uniform() < std::numbers::pi * c.radius * c.radius / setup.wallArea) {
      const double rho = c.radius * std::sqrt(random.uniform());
      x = rho * std::cos(turn), y = rho * std::sin(turn), z = c.height;
    } else {
      x = c.radius * std::cos(turn), y = c.radius * std::sin(turn), z = c.height * random.uniform();
    }
    const double cz = 2 * random.uniform() - 1;  // isotropic
    const double phi = 2 * std::numbers::pi * random.uniform();
    if (cz >= 0) continue;
    const double s = -z / cz;  // path to the bottom plane
    const double sine = std::sqrt(1 - cz * cz);
    const double hx = x + s * sine * std::cos(phi), hy = y + s * sine * std::sin(phi);
    if (std::fabs(hx) > c.faceWidth / 2 || std::fabs(hy) > c.faceHeight / 2 || s >= range) continue;
    const double energy = energyAt(setup.air, range - s);
    if (energy < c.windowLow || energy > c.windowHigh) continue;
    ++hits;
  }
  // Decays per kBq h m^-3: 3.6 per cm3 of gas, or 3.6 x (surface activity 1 cm) per cm2 of wall.
  const double decaysPerUnit = 3.6 * (origin == Origin::kGas ? std::numbers::pi * c.radius * c.radius * c.height
                                                             : setup.wallArea);
  const double p = static_cast<double>(hits) / static_cast<double>(decays);
  const double scale = decaysPerUnit / faceArea(c);
  return {scale * p, scale * std::sqrt(p * (1 - p) / static_cast<double>(decays))};
}

TEST(ExposureEstimator, ReverseEstimatorAgreesWithTheDirectSimulationOfASmallChamber) {
  const std::string geometry = "kind = \"cylinder\"\nradius_cm = 1.0\nheight_cm = 1.5\n";
  const std::string window = "energy_window_MeV = [2.5, 4.5]\n";
  struct Case {
    Origin origin;
    std::string source;
  };
  const Case cases[] = {
      {Origin::kGas, kRadonGas},
      {Origin::kWalls, "[[source]]\nnuclide = \"Rn-222\"\norigin = \"walls\"\nsurface_activity_per_concentration_cm = 1.0\n"},
  };
  for (const Case& c : cases) {
    const ExposureSetup setup = setupOf(config(window, geometry, c.source));
    const ExposureSummary reverse = summaryOf(setup, 400000);
    const Estimate direct = directSimulation(setup, c.origin, 4000000);
    const double both = std::hypot(reverse.factor.sigma, direct.sigma);
    EXPECT_NEAR(reverse.factor.value, direct.value, kSigmas * both) << originName(c.origin);
    // Every history scores: the reverse estimate is several times tighter from a tenth of the histories.
    EXPECT_LT(reverse.factor.sigma, direct.sigma) << originName(c.origin);
  }
}

bool sameSums(const ExposureTally& a, const ExposureTally& b) {
  auto same = [](const ScoreSums& x, const ScoreSums& y) {
    return x.histories == y.histories && x.reached.units == y.reached.units &&
           x.reachedSquares.units == y.reachedSquares.units && x.counted.units == y.counted.units &&
           x.countedSquares.units == y.countedSquares.units;
  };
  if (a.sources.size() != b.sources.size() || a.bins.size() != b.bins.size()) return false;
  for (size_t k = 0; k < a.sources.size(); ++k)
    if (!same(a.sources[k], b.sources[k])) return false;
  for (size_t k = 0; k < a.bins.size(); ++k)
    if (!same(a.bins[k], b.bins[k])) return false;
  return true;
}

TEST(ExposureEstimator, SumsAreTheSameForAnyThreadsAndShards) {
  const ExposureSetup setup = setupOf(config("energy_window_MeV = [2.0, 5.0]\n",
                                             "kind = \"cylinder\"\nradius_cm = 2.0\nheight_cm = 3.0\n",
                                             kRadonGas + "[[source]]\nnuclide = \"Po-214\"\norigin = \"walls\"\n"
                                                         "surface_activity_per_concentration_cm = 0.4\n"));
  constexpr std::int64_t kHistories = 100003;  // not a whole number of blocks
  const ExposureTally one = runHistories(setup, 5, kHistories, 0, 1, 1);
  for (int threads : {2, 15}) EXPECT_TRUE(sameSums(one, runHistories(setup, 5, kHistories, 0, 1, threads))) << threads;
  for (int shards : {2, 3, 15}) {
    ExposureTally joined(2, setup.layout);
    for (int i = shards - 1; i >= 0; --i) joined += runHistories(setup, 5, kHistories, i, shards, 2);
    EXPECT_TRUE(sameSums(one, joined)) << shards;
  }
  EXPECT_EQ(one.sources[0].histories + one.sources[1].histories, kHistories);
  // Another seed: other histories, the same factor within the errors.
  const ExposureSummary a = summarise(setup, one);
  const ExposureSummary b = summarise(setup, runHistories(setup, 6, kHistories, 0, 1, 4));
  EXPECT_NE(a.factor.value, b.factor.value);
  EXPECT_NEAR(a.factor.value, b.factor.value, kSigmas * std::hypot(a.factor.sigma, b.factor.sigma));
}

TEST(ExactSum, AddsInAnyOrderToTheSameBitsAndReadsBackItsText) {
  const double terms[] = {1e-9, 3.25, 1234567.875, 0.1, 7.0 / 3};
  ExactSum forward, backward;
  for (double t : terms) forward.add(t);
  for (int k = 4; k >= 0; --k) backward.add(terms[k]);
  EXPECT_EQ(forward.units, backward.units);
  EXPECT_NEAR(forward.value(), 1e-9 + 3.25 + 1234567.875 + 0.1 + 7.0 / 3, 1e-9);
  EXPECT_EQ(ExactSum::fromText(forward.text()).units, forward.units);
  EXPECT_THROW(ExactSum::fromText("12"), RunError);
}

}  // namespace
}  // namespace korv
