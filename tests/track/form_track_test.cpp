// Track formation from the driver's call: the order of the run, its early ends and two
// complete runs whose console, files and picture agree with each other.
#include "track/form_track.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/hand_over.h"
#include "io/number_format.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::flatLaw;
using testing::lawParameters;
using testing::RunFixture;

struct Results {
  float majorAxis = 0;
  float minorAxis = 0;
  int flag = 0;
  float depth = 0;
  int scaleBar = 0;
  double removedLayer = 0;
  double etchTime = 0;
};

// Runs track formation and, for a developed track, the hand-over to the optics and the
// appearance, as the driver does, from the degrees and the etching hours.
Results runTrack(RunFixture& fx, RunParameters p, double angleDeg, float energy, double hours) {
  p.energy = energy;
  p.etchTime = hours;
  p.angleDeg = angleDeg;
  p.removedLayer = p.Vb * hours;
  p.theta = kPi * angleDeg / 180;
  TrackFormation tf;
  const TrackResults t = formTrack(*fx.platform, *fx.questions, p, tf);
  if (t.developmentFlag == 1) handOver(*fx.platform, *fx.questions, tf);
  Results r{t.majorAxis, t.minorAxis, t.developmentFlag, t.depth, t.scaleBar};
  r.removedLayer = p.removedLayer;
  r.etchTime = p.etchTime;
  return r;
}

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : lines(text)) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Each expected line appears, in this order, each as a whole line.
void expectInOrder(const std::string& transcript, const std::vector<std::string>& expected) {
  const auto got = lines(transcript);
  auto at = got.begin();
  for (const std::string& e : expected) {
    at = std::find_if(at, got.end(), [&](const std::string& l) { return l.rfind(e, 0) == 0; });
    ASSERT_NE(at, got.end()) << "missing, or out of order: \"" << e << "\"\n" << transcript;
    ++at;
  }
}

const std::string kPlanes = "HOW MANY HORIZONTAL PLANES INTERSECTING THE TRACK DO YOU WISH";
const std::string kPoints = "HOW MANY POINTS PER ONE INTERSECTION";

TEST(FormTrack, ATrackBelowTheCriticalAngleIsRefusedAfterTheCounts) {
  RunFixture fx("5\n10\n");
  fx.dir.write("Contour.dat", "earlier run\n");
  // Peak ratio 1.5: critical angle 41.8 degrees.
  const Results r = runTrack(fx, flatLaw(0.5f), 40, 5.0f, 7);
  EXPECT_EQ(r.flag, -1);
  EXPECT_EQ(r.majorAxis, 0);
  EXPECT_EQ(r.minorAxis, 0);
  EXPECT_EQ(r.depth, 0);  // not reached
  EXPECT_EQ(r.scaleBar, 0);
  EXPECT_EQ(fx.transcript(), kPlanes + "\n" + kPoints + "\n");
  EXPECT_EQ(fx.dir.read("Contour.dat"), "earlier run\n");
  EXPECT_FALSE(std::filesystem::exists(fx.dir.path() / "3_D.DAT"));
  EXPECT_EQ(fx.window->background(), 0xFFFFFFu);
  EXPECT_EQ(fx.window->textColor(), 0x1100u);
}

TEST(FormTrack, AnEnergyAboveTheTableEndsTheRunAfterTheAdmission) {
  RunFixture fx("5\n10\n");
  try {
    runTrack(fx, lawParameters(1), 60, 12.0f, 7);
    FAIL() << "no RunError";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("12 MeV"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fx.transcript().find("ALPHA PARTICLE RANGE"), std::string::npos);
}

TEST(FormTrack, AnEtchingTooShortForTheFinenessEndsWithoutFiles) {
  RunFixture fx("5\n10\n3\n");
  const Results r = runTrack(fx, lawParameters(1), 60, 5.0f, 0.02);
  EXPECT_EQ(r.flag, -1);
  EXPECT_NE(fx.transcript().find("THE ETCHED LENGTH IS TOO SHORT FOR THIS FINENESS\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(fx.dir.path() / "TRACK_COORDINATES.DAT"));
}

TEST(FormTrack, AnAngleAbove90DegreesEndsBeforeTheCut) {
  RunFixture fx("5\n10\n2\n");
  const Results r = runTrack(fx, lawParameters(1), 100, 5.0f, 7);
  EXPECT_EQ(r.flag, -1);
  EXPECT_NE(fx.transcript().find("INCIDENCE ANGLE ABOVE 90 DEGREES\n"), std::string::npos);
}

TEST(FormTrack, TheLayerAndTimeAreLoweredExactlyWhenTheStartWasSearched) {
  for (const float energy : {5.0f, 8.0f}) {  // law 1 at 50 degrees: on the surface; below it
    RunFixture fx("4\n6\n3\n\n");
    const Results r = runTrack(fx, lawParameters(1), 50, energy, 7);
    EXPECT_EQ(r.flag, 1);
    const bool searched = fx.transcript().find(
        "TRACK FORMATION DOES NOT START ON THE ORIGINAL DETECTOR SURFACE\n") != std::string::npos;
    EXPECT_EQ(searched, energy == 8.0f);
    EXPECT_EQ(r.removedLayer < 1.2 * 7, searched) << energy;
    EXPECT_EQ(r.etchTime < 7, searched) << energy;
  }
}

// The README's example: law 1 defaults, 5 MeV, 7 h at 1.2 um/h; 5 planes of 10 points.
struct CompleteRun : ::testing::TestWithParam<double> {};

TEST_P(CompleteRun, ConsoleFilesAndPictureAgree) {
  const double angle = GetParam();
  RunFixture fx("5\n10\n2\n\n");
  const Results r = runTrack(fx, lawParameters(1), angle, 5.0f, 7);
  ASSERT_EQ(r.flag, 1) << fx.transcript();
  const std::string text = fx.transcript();
  expectInOrder(text, {kPlanes, kPoints, "ALPHA PARTICLE RANGE IN DETECTOR IN MICROMETERS   29.1460",
                       " PLEASE WAIT", "   ", "   ", " TIMEC ", " FOR VERY FINE GRAPH TYPE 1",
                       " FOR MEDIUM FINE GRAPH TYPE 2", " FOR COARSE GRAPH TYPE 3",
                       " PROGRAM CALCULATES ", "TRACK DEPTH (um) ",
                       "THE VERTICAL BAR REPRESENTS  ", "PRESS ENTER TO GET TRACK APPEARANCE"});
  EXPECT_EQ(text.find("DOES NOT START"), std::string::npos);
  EXPECT_EQ(r.removedLayer, 1.2 * 7);
  EXPECT_EQ(r.etchTime, 7);

  // The depth line and the lowest height of the profile file.
  const auto profile = numbers(fx.dir.read("TRACK_COORDINATES.DAT"));
  ASSERT_GT(profile.size(), 10u);
  double lowest = 0;
  for (const auto& row : profile) {
    ASSERT_EQ(row.size(), 2u);
    lowest = std::min(lowest, row[1]);
  }
  EXPECT_TRUE(testing::isClose(-lowest, r.depth, 1e-6));
  EXPECT_NE(text.find("TRACK DEPTH (um) " + formatFree(r.depth) + "\n"), std::string::npos);

  // The scale bar: the returned length is the one reported.
  EXPECT_GE(r.scaleBar, 1);
  EXPECT_NE(text.find("THE VERTICAL BAR REPRESENTS  " + formatInteger(r.scaleBar, 3) + " um\n"),
            std::string::npos);

  // 5 rings of 18 points; ring 1 at the surface.
  const auto points = lines(fx.dir.read("3_D.DAT"));
  ASSERT_EQ(points.size(), 90u);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(points[i].substr(29), "    .0000000");

  const auto contour = numbers(fx.dir.read("Contour.dat"));
  ASSERT_FALSE(contour.empty());
  EXPECT_EQ(contour.front(), contour.back());
  if (angle < 90) {
    // The minor axis is twice the widest half width of the outline.
    double widest = 0;
    for (const auto& row : contour) widest = std::max(widest, row[1]);
    EXPECT_NEAR(r.minorAxis, 2 * widest, 2e-7 * 2 + 1e-6 * r.minorAxis);
    EXPECT_EQ(contour.front()[1], 0);
    EXPECT_LT(r.minorAxis, r.majorAxis);
    EXPECT_EQ(lines(fx.dir.read("Contour.dat")).front().size(), 27u);
  } else {
    EXPECT_EQ(r.minorAxis, r.majorAxis);
    EXPECT_EQ(contour.size(), 20u);
    // Plane 1's circle has the opening's diameter, up to the interpolated radius.
    EXPECT_TRUE(testing::isClose(r.majorAxis, 2 * contour.front()[0], 0.05));
  }

  // The optics wrote its file; the picture was saved before the appearance replaced it.
  EXPECT_TRUE(std::filesystem::exists(fx.dir.path() / "BE.DAT"));
  EXPECT_GT(std::filesystem::file_size(fx.dir.path() / "TRACK_PROFILE.png"), 0u);
  EXPECT_GT(std::filesystem::file_size(fx.dir.path() / "TRACK_PROFILE.svg"), 0u);
  int labels = 0;
  for (const DrawOp& op : fx.window->operations()) {
    if (op.kind == DrawOp::Kind::kText &&
        (op.text == "POST-ETCHED SURFACE" || op.text == "INITIAL DETECTOR SURFACE")) {
      ++labels;
    }
  }
  EXPECT_EQ(labels, 2);
}

INSTANTIATE_TEST_SUITE_P(ObliqueAndPerpendicular, CompleteRun, ::testing::Values(60.0, 90.0));

}  // namespace
}  // namespace korv
