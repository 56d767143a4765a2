// Tracing the rays of the wall cells and the brightness file a run leaves.
#include "optics/track_optics.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/constants.h"
#include "model/run_error.h"
#include "optics/brightness_file.h"
#include "optics/optical_constants.h"
#include "optics/optics_test_support.h"
#include "optics/refraction.h"
#include "optics/track_trace.h"

namespace korv {
namespace {

using testing::isClose;
using testing::RunFixture;

const double kDegree = kPi / 180.0;

// An opening with the half ring (2, 0), (0, 2), (-2, 0). Rays cross the surface in segment 1
// from x = 0.5; at x = 0 they would meet X(2) = 2 cos(pi/2), a rounding step above 0.
WallPointSet openingOfRadius2() {
  WallPointSet set = testing::emptyWall(3);
  testing::appendRing(set, 0.0, 2.0, 2.0, 0.0);
  return set;
}

// An opening that no crossing passes: every |Y(k + 1)| is 0.
WallPointSet closedOpening() {
  WallPointSet set = testing::emptyWall(2);
  set.N = 2;
  set.X = {0, 1, -1};
  set.Y = {0, 0, 0};
  set.Z = {0, 0, 0};
  return set;
}

WallCell cellWith(Vec3 normal, Vec3 centre) {
  WallCell cell;
  cell.hasNormal = true;
  cell.normal = normal;
  cell.centre = centre;
  return cell;
}

TEST(LeavesThroughOpening, SegmentEndsAndWidthAreTestedAsWritten) {
  // Half ring X = 3, 1, -1, -3 with Y = 0, 2, 2, 0.
  WallPointSet set = testing::emptyWall(4);
  set.N = 6;
  set.X = {0, 3, 1, -1, -3, -1, 1};
  set.Y = {0, 0, 2, 2, 0, -2, -2};
  set.Z = {0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    double Xs, Ys;
    bool leaves;
  };
  const Case cases[] = {
      {"inside segment 1", 2.0, 1.0, true},
      {"exactly at X(k+1) of segment 1", 1.0, 1.5, true},
      {"exactly at X(1): no segment starts there", 3.0, 0.0, false},
      {"|Ys| equal to |Y(k+1)|", 2.0, 2.0, false},
      {"|Ys| equal to |Y(k+1)| from below", 2.0, -2.0, false},
      {"segment 3 ends at Y = 0", -2.0, 0.0, false},
      {"beyond the opening", 4.0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.leaves, leavesThroughOpening(set, c.Xs, c.Ys)) << c.what;
  }
}

TEST(TraceCell, FlatCellInsideTheOpeningPassesNinetySixPercent) {
  const std::vector<WallCell> cells = {{}, cellWith({0, 0, 1}, {0.5, 0, -1})};
  const CellTrace trace = traceCell(cells, 1, openingOfRadius2());
  EXPECT_TRUE(trace.traced);
  EXPECT_TRUE(isClose(0.96, trace.brightness, 1e-15));
}

TEST(TraceCell, ThirtyDegreeCellThroughTheOpening) {
  const std::vector<WallCell> cells = {
      {}, cellWith({-0.5, 0, std::sqrt(3.0) / 2.0}, {0.5, 0, -1})};
  const CellTrace trace = traceCell(cells, 1, openingOfRadius2());
  EXPECT_TRUE(trace.traced);
  const double turn = std::asin(0.75) - 30 * kDegree;
  EXPECT_TRUE(isClose(transmittedFraction(1.5, 30 * kDegree) * std::cos(turn), trace.brightness, 1e-14));
  EXPECT_TRUE(isClose(0.908, trace.brightness, 5e-4));
}

TEST(TraceCell, BeyondTheCriticalAngleAtTheWallIsDark) {
  const double tilt = kCriticalAngle + 1e-9;
  const std::vector<WallCell> cells = {
      {}, cellWith({-std::sin(tilt), 0, std::cos(tilt)}, {0, 0, -1})};
  const CellTrace trace = traceCell(cells, 1, openingOfRadius2());
  EXPECT_TRUE(trace.traced);
  EXPECT_EQ(0.0, trace.brightness);
}

TEST(TraceCell, DownwardAndCollapsedCellsAreNotTraced) {
  std::vector<WallCell> cells = {{}, cellWith({0, 0.6, -0.8}, {0, 0, -1}), WallCell{}};
  EXPECT_FALSE(traceCell(cells, 1, openingOfRadius2()).traced);
  EXPECT_FALSE(traceCell(cells, 2, openingOfRadius2()).traced);
}

TEST(TraceCell, CellOneWithoutTargetIsDark) {
  const std::vector<WallCell> cells = {{}, cellWith({0, 0, 1}, {0, 0, -1})};
  const CellTrace trace = traceCell(cells, 1, closedOpening());
  EXPECT_TRUE(trace.traced);
  EXPECT_EQ(0.0, trace.brightness);
}

// Cell 2 leans 30 degrees; its ray, bent towards +x, crosses the pit to cell 1.
std::vector<WallCell> acrossThePit(Vec3 farNormal) {
  return {{}, cellWith(farNormal, {10, 0, -5}),
          cellWith({-0.5, 0, std::sqrt(3.0) / 2.0}, {0, 0, -5})};
}

TEST(TraceCell, TotalReflectionAtTheSurfaceIsDark) {
  // A vertical far wall: the ray enters the polymer about 51 degrees from the vertical.
  const CellTrace trace = traceCell(acrossThePit({-1, 0, 0}), 2, closedOpening());
  EXPECT_TRUE(trace.traced);
  EXPECT_EQ(0.0, trace.brightness);
}

TEST(TraceCell, ThroughAFlatFarWallAndTheTopSurface) {
  // A far wall parallel to the surface, facing down: the ray leaves the detector as it left
  // the first wall, 18.6 degrees from the vertical, after four crossings.
  const CellTrace trace = traceCell(acrossThePit({0, 0, -1}), 2, closedOpening());
  EXPECT_TRUE(trace.traced);
  const double turn = std::asin(0.75) - 30 * kDegree;
  const double inside = std::asin(std::sin(turn) / 1.5);
  const double expected =
      transmittedFraction(1.5, 30 * kDegree) * transmittedFraction(1.5, turn) * transmittedFraction(1.5, inside) * std::cos(turn);
  EXPECT_TRUE(isClose(expected, trace.brightness, 1e-12));
}

// Parses the nine numbers of every BE.DAT record.
std::vector<BrightnessRecord> recordsOf(const RunFixture& t) {
  std::ifstream in(t.dir.file("BE.DAT"));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream records(text);
  return readBrightnessRecords(records, countBrightnessRecords(text));
}

TEST(TrackOptics, OneRingLeavesAnEmptyFileAndNoCells) {
  RunFixture t;
  t.dir.write("BE.DAT", "an earlier run\n");
  WallPointSet set = testing::emptyWall(4);
  testing::appendRing(set, 0.0, 3.0, 3.0, 0.0);
  int M = -7;
  traceLight(*t.platform, set, M);
  EXPECT_EQ(0, M);
  EXPECT_TRUE(t.dir.lines("BE.DAT").empty());
  EXPECT_EQ("TOTAL NUMBER OF POINTS REPRESENTING THE TRACK IN 3-D IS N= 6\nPLEASE WAIT\n",
            t.transcript());
  EXPECT_EQ(65280u, t.window->textColor());
}

TEST(TrackOptics, DownwardCellsAreLeftOutAndTheOthersKeepCellOrder) {
  // Ring 2 is wider than ring 1: the cells between them face downward (an undercut).
  RunFixture t;
  const int P = 4, K = 6;
  WallPointSet set = testing::emptyWall(P);
  testing::appendRing(set, 0.0, 3.0, 3.0, 0.0);
  testing::appendRing(set, 0.0, 4.0, 4.0, -1.0);
  testing::appendRing(set, 0.0, 1.0, 1.0, -2.0);
  int M = 0;
  traceLight(*t.platform, set, M);
  ASSERT_EQ(2 * K, M);
  const auto records = recordsOf(t);
  ASSERT_EQ(static_cast<std::size_t>(K), records.size());
  for (int k = 1; k <= K; ++k) {
    // Record k is cell K + k: corner P1 is point (2, k), P3 point (3, k), rounded to D12.4.
    const BrightnessRecord& r = records[k - 1];
    EXPECT_TRUE(isClose(set.X[K + k], r.x1, 1e-4)) << k;
    EXPECT_TRUE(isClose(set.Y[K + k], r.y1, 1e-4)) << k;
    EXPECT_TRUE(isClose(set.X[2 * K + k], r.x3, 1e-4)) << k;
  }
}

// Checks the file of a whole run and returns how many of its cells let light through.
int expectSoundBrightnessFile(const WallPointSet& set, const char* what) {
  RunFixture t;
  int M = 0;
  traceLight(*t.platform, set, M);
  EXPECT_EQ(ringLayout(set).M, M) << what;
  const auto lines = t.dir.lines("BE.DAT");
  EXPECT_LE(lines.size(), static_cast<std::size_t>(M)) << what;
  for (const std::string& line : lines) EXPECT_EQ(129u, line.size()) << what << ": " << line;
  int lit = 0;
  for (const BrightnessRecord& r : recordsOf(t)) {
    EXPECT_GE(r.brightness, 0.0) << what;
    EXPECT_LE(r.brightness, 0.96) << what;
    if (r.brightness > 0.0) ++lit;
  }
  return lit;
}

TEST(TrackOptics, ConeGivesBrightnessesBetweenZeroAndNinetySixPercent) {
  // Walls 31 degrees from the horizontal let light through, walls at 67 degrees reflect it all.
  EXPECT_GT(expectSoundBrightnessFile(testing::cone(9, 6, 5.0, 3.0), "shallow cone"), 0);
  EXPECT_EQ(0, expectSoundBrightnessFile(testing::cone(9, 6, 5.0, 12.0), "steep cone"));
}

TEST(TrackOptics, ObliqueTrackGivesBrightnessesBetweenZeroAndNinetySixPercent) {
  EXPECT_GT(expectSoundBrightnessFile(testing::obliqueTrack(21, 15), "oblique track"), 0);
}

TEST(TrackOptics, FewerThanTwoPointsPerIntersectionIsAnError) {
  RunFixture t;
  WallPointSet set = testing::emptyWall(1);
  int M = 0;
  EXPECT_THROW(traceLight(*t.platform, set, M), RunError);
}

// BE.DAT formatted in blocks on several threads is the file of one thread, and the text
// the optics keeps is the file.
TEST(TrackOptics, RecordsOnSeveralThreadsAreTheRecordsOfOne) {
  const WallPointSet set = testing::cone(120, 60, 9.0, 12.0);
  std::string files[2];
  OpticsSummary summaries[2];
  for (const int threads : {1, 4}) {
    RunFixture t;
    t.platform->scope.threads = threads;
    int M = 0;
    summaries[threads == 4] = traceLight(*t.platform, set, M);
    std::ifstream in(t.dir.file("BE.DAT"));
    std::stringstream text;
    text << in.rdbuf();
    files[threads == 4] = text.str();
    ASSERT_NE(summaries[threads == 4].written, nullptr);
    std::string writtenText;
    for (const std::string& part : summaries[threads == 4].written->parts) writtenText += part;
    EXPECT_EQ(writtenText, files[threads == 4]);
    EXPECT_TRUE(summaries[threads == 4].written->readable);
  }
  EXPECT_GT(summaries[0].records, 8192);
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(summaries[0].records, summaries[1].records);
  EXPECT_EQ(summaries[0].brightnessSum, summaries[1].brightnessSum);
  const auto& a = summaries[0].written->records;
  const auto& b = summaries[1].written->records;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(BrightnessRecord)), 0);
}

}  // namespace
}  // namespace korv
