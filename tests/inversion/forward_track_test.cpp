// The in-process forward model gives exactly the axes and depth of `korvandelite run`; its
// approximate form follows them closely.
#include "inversion/forward_track.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "commands/scripted_run.h"
#include "inversion/inversion_test_support.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

struct Case {
  const char* detector;
  const char* law;
  const char* constants;  // blank-separated, as `run --constants` keeps them; "" defaults
  const char* energy;
  const char* time;
  const char* vb;
  const char* angle;
  const char* fineness;
};

// Oblique, perpendicular, a start below the surface, no development, own constants of both
// laws, the second detector and the three finenesses.
const Case kCases[] = {
    {"C", "1", "", "3", "5", "1.5", "45", "3"},
    {"C", "1", "", "5.5", "7", "1.2", "90", "2"},
    {"C", "1", "", "10", "5", "1.5", "60", "3"},  // starts below the post-etched surface
    {"C", "1", "", "2", "5", "1.5", "7", "3"},    // below the critical angle
    {"C", "1", "10 5 0.3 0.05 0.6", "4.2", "6", "1.3", "33.3", "1"},
    {"C", "2", "", "3", "4", "1.1", "70", "3"},
    {"C", "2", "0.12 1.1 1.3 0.9", "2.5", "5", "1.5", "50", "3"},
    {"C", "4", "", "6", "6", "1.2", "80", "3"},
    {"M", "", "", "4", "6", "1.4", "75", "3"},
};

TEST(ForwardTrack, GivesTheAxesOfAScriptedRun) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::string(k.detector) + " law " + k.law + " " + k.energy + " MeV " + k.angle + " deg");
    RunAnswers a;
    a.detector = k.detector[0];
    a.law = k.law;
    a.constants = k.constants;
    a.energy = k.energy;
    a.etchTime = k.time;
    a.bulkRate = k.vb;
    a.angle = k.angle;
    a.planes = "2";
    a.points = "2";
    a.fineness = k.fineness;
    ScriptedSettings settings;
    testing::TempDir dir;
    settings.outDir = dir.path();
    settings.dataDir = KORVANDELITE_TEST_SOURCE_DIR "/data";
    settings.scope.writeFiles = false;
    settings.scope.traceLight = false;
    settings.scope.showAppearance = false;
    const ScriptedRun run = runScripted(a, settings);

    Conditions c;
    c.detector = k.detector[0];
    c.law = k.law[0] == '\0' ? 0 : std::stoi(k.law);
    std::istringstream words(k.constants);
    for (float v; words >> v;) c.constants.push_back(v);
    c.etchTime = std::stod(k.time);
    c.Vb = std::stod(k.vb);
    c.fineness = std::stoi(k.fineness);
    c.workDir = dir.path();
    c.dataDir = settings.dataDir;
    const TrackAxes axes = forwardTrack(c, std::stof(k.energy), std::stod(k.angle));
    const TrackResults& r = run.results.track;
    EXPECT_EQ(axes.developed, r.developmentFlag == 1);
    // Exactly: the same steps on the same numbers.
    EXPECT_EQ(axes.majorAxis, r.developmentFlag == 1 ? r.majorAxis : 0.0f);
    EXPECT_EQ(axes.minorAxis, r.developmentFlag == 1 ? r.minorAxis : 0.0f);
    EXPECT_EQ(axes.depth, r.developmentFlag == 1 ? r.depth : 0.0f);
  }
}

// The approximate formation of the searches (arrival times integrated at sampled points)
// against the full one over laws 1 (defaults and own constants spread as the fit's search
// spreads them), 2, 4 and M, etching conditions and angles up to 90 degrees: the same
// development and axes within a fiftieth of the usual 0.1 um sigma.
TEST(ForwardTrack, TheApproximateFormationFollowsTheFullOne) {
  constexpr double kTolerance = 2e-3;  // [um]
  constexpr int kDraws = 240;
  std::mt19937 random(20261226);
  std::uniform_real_distribution<double> u(0, 1);
  const auto logSpread = [&](double lo, double hi) { return static_cast<float>(lo * std::pow(hi / lo, u(random))); };
  int developed = 0;
  for (int k = 0; k < kDraws; ++k) {
    Conditions c = testing::shippedConditions();
    const int kind = k % 6;
    if (kind <= 2) c.law = 1;
    if (kind == 1 || kind == 2) {
      c.constants = {logSpread(1, 60), logSpread(0.3, 20), logSpread(0.03, 3), logSpread(0.003, 0.3), logSpread(0.05, 5)};
    }
    if (kind == 3) c.law = 2;
    if (kind == 4) c.law = 4;
    if (kind == 5) c.detector = 'M';
    c.etchTime = 1 + 9 * u(random);
    c.Vb = 0.8 + 1.5 * u(random);
    const float energy = static_cast<float>(0.5 + 8 * u(random));
    const double angle = k % 4 == 0 ? 85 + 5 * u(random) : 15 + 75 * u(random);
    SCOPED_TRACE("draw " + std::to_string(k));
    const TrackAxes full = forwardTrack(c, energy, angle);
    c.sampledTimes = true;
    const TrackAxes approximate = forwardTrack(c, energy, angle);
    ASSERT_EQ(approximate.developed, full.developed);
    if (!full.developed) continue;
    ++developed;
    EXPECT_NEAR(approximate.majorAxis, full.majorAxis, kTolerance);
    EXPECT_NEAR(approximate.minorAxis, full.minorAxis, kTolerance);
    EXPECT_NEAR(approximate.depth, full.depth, kTolerance);
  }
  EXPECT_GT(developed, kDraws / 2);  // the draws are mostly tracks, not refusals
}

TEST(ForwardTrack, AnEnergyBeyondTheRangeTableHasNoTrack) {
  EXPECT_FALSE(forwardTrack(testing::shippedConditions(), 10.5f, 60).developed);
}

}  // namespace
}  // namespace korv
