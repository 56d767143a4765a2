// The in-process forward model gives exactly the axes and depth of `korvandelite run`.
#include "inversion/forward_track.h"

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

TEST(ForwardTrack, AnEnergyBeyondTheRangeTableHasNoTrack) {
  EXPECT_FALSE(forwardTrack(testing::shippedConditions(), 10.5f, 60).developed);
}

}  // namespace
}  // namespace korv
