// The coordinate files: fixed layout, record counts, closed outline, replacement on write.
#include "track/coordinate_files.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/number_format.h"
#include "model/run_error.h"
#include "track/points_3d_file.h"
#include "track/track_picture.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::lawParameters;
using testing::StagedTrack;
using testing::TempDir;

TEST(FixedLayout, OneBlankThenFieldsOfTwelveWithSevenDecimals) {
  EXPECT_EQ(fixedRecord({3.5, -0.25}), "    3.5000000     -.2500000");
  EXPECT_EQ(fixedRecord({3.5, -0.25}).size(), 27u);
  EXPECT_EQ(fixedRecord({1, 2, 3}).size(), 41u);
  // No sign on a value that rounds to zero; asterisks when a value does not fit.
  EXPECT_EQ(fixedRecord({-0.00000001}), "     .0000000");
  EXPECT_EQ(fixedRecord({-0.0}), "     .0000000");
  EXPECT_EQ(fixedRecord({12345.6}), " ************");
  EXPECT_EQ(fixedRecord({-1234.5}), " ************");
  EXPECT_EQ(fixedRecord({-123.25}), " -123.2500000");
}

TEST(CoordinateFiles, AnEarlierFileStaysUntilTheFirstRecord) {
  TempDir dir;
  dir.write("3_D.DAT", "earlier run\n");
  dir.write("Contour.dat", "earlier run\n");
  TrackFiles files;
  openTrackFiles(files, dir.path());
  files.contour->writeRecord(fixedRecord({1, 2}));
  saveTrackFiles(files);
  EXPECT_EQ(dir.read("3_D.DAT"), "earlier run\n");
  EXPECT_EQ(dir.read("Contour.dat"), "    1.0000000     2.0000000\n");
}

TEST(CoordinateFiles, ObliqueRunWritesProfileOutlineAndPoints) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.drawn(0.05));
  run.obliqueRings(5, 10);
  writeOutline(run.tf);
  write3DPoints(run.tf);
  saveTrackFiles(run.tf.files);
  const TempDir& dir = run.fixture.dir;

  const auto profile = dir.lines("TRACK_COORDINATES.DAT");
  EXPECT_EQ(profile.size(), static_cast<std::size_t>(run.tf.kept.profileCount - 1));
  EXPECT_EQ(profile[0], " " + formatFree(run.tf.kept.sectionX[2]) + " " +
                            formatFree(run.tf.kept.sectionHeight[2]));

  // The closed outline: out along +half widths, back along -half widths.
  const auto contour = dir.lines("Contour.dat");
  const OpeningOutline& o = run.tf.outline;
  ASSERT_EQ(contour.size(), static_cast<std::size_t>(2 * o.outlineCount));
  const std::string zeroWidth = formatFixed(0, 12, 7);
  const std::size_t n = contour.size();
  for (const std::size_t i : {std::size_t{0}, n / 2 - 1, n / 2, n - 1}) {
    EXPECT_EQ(contour[i].size(), 27u);
    EXPECT_EQ(contour[i].substr(15), zeroWidth) << "record " << i + 1;
  }
  EXPECT_EQ(contour.front(), contour.back());
  EXPECT_EQ(contour[n / 2 - 1], contour[n / 2]);
  EXPECT_EQ(contour[0], fixedRecord({o.outlineX[1] + o.outlineCentre, 0}));
  EXPECT_EQ(contour[1].substr(0, 13), contour[n - 2].substr(0, 13));

  const auto points = dir.lines("3_D.DAT");
  ASSERT_EQ(points.size(), 90u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].size(), 41u);
    if (i < 18) {
      EXPECT_EQ(points[i].substr(29), "    .0000000") << "ring 1, point " << i + 1;
    }
  }
  EXPECT_EQ(points[4], fixedRecord({run.tf.wallPoints.X[5], run.tf.wallPoints.Y[5],
                                    run.tf.wallPoints.Z[5]}));
}

// More points than one block holds.
WallPointSet manyPoints() {
  WallPointSet set;
  set.N = 13000;
  set.X.assign(set.N + 1, 0);
  set.Y.assign(set.N + 1, 0);
  set.Z.assign(set.N + 1, 0);
  for (int n = 1; n <= set.N; ++n) {
    set.X[n] = n * 0.001 - 4.5;
    set.Y[n] = 1.0 / n;
    set.Z[n] = -n * 0.0001;
  }
  return set;
}

// Rings whose positions P + 1 .. 2P - 2 repeat positions P - 1 .. 2 with Y negated, so that
// their records can be made from their mirrors', but for three positions that do not mirror.
WallPointSet mirroredRings() {
  WallPointSet set;
  const int P = 150, K = 2 * P - 2;
  set.pointsPerIntersection = P;
  set.X = {0};
  set.Y = {0};
  set.Z = {0};
  for (int j = 1; j <= 40; ++j) {
    for (int k = 1; k <= K; ++k) {
      const int m = k <= P ? k : 2 * P - k;
      const double angle = 3.14159265358979 * (m - 1) / (P - 1);
      set.X.push_back((12.0 - 0.2 * j) * std::cos(angle));
      set.Y.push_back((k <= P ? 1 : -1) * (k == P || k == 1 ? 0.0 : (8.0 - 0.1 * j) * std::sin(angle)));
      set.Z.push_back(-0.35 * (j - 1));
    }
  }
  set.N = static_cast<int>(set.X.size()) - 1;
  set.Y[K + P + 4] = 1e-9;          // no longer the mirror of its position
  set.Y[3 * K + P + 2] = -99999.5;  // a mirror too wide for the field
  set.Y[3 * K + P - 2] = 99999.5;
  return set;
}

// The records of points 1 .. last, each formatted on its own.
std::string recordsOneByOne(const WallPointSet& set, int last) {
  std::string text;
  for (int n = 1; n <= last; ++n) text += fixedRecord({set.X[n], set.Y[n], set.Z[n]}) + "\n";
  return text;
}

// Writes `set` to 3_D.DAT in `dir` on `threads` threads, saving the file also after a failure.
void write3DFile(const TempDir& dir, const WallPointSet& set, int threads) {
  TrackFormation tf;
  openTrackFiles(tf.files, dir.path());
  tf.wallPoints = set;
  try {
    write3DPoints(tf, threads);
  } catch (...) {
    saveTrackFiles(tf.files);
    throw;
  }
  saveTrackFiles(tf.files);
}

// Points formatted in blocks, on one thread and on several, and records made from their
// mirrors': the file is the records one by one.
TEST(CoordinateFiles, PointsInBlocksAreTheRecordsOneByOne) {
  struct Case {
    const char* what;
    WallPointSet set;
  };
  const Case cases[] = {{"more points than one block", manyPoints()}, {"mirrored rings", mirroredRings()}};
  for (const Case& c : cases) {
    for (const int threads : {1, 3}) {
      TempDir dir;
      write3DFile(dir, c.set, threads);
      EXPECT_EQ(dir.read("3_D.DAT"), recordsOneByOne(c.set, c.set.N)) << c.what << ", " << threads << " threads";
    }
  }
}

// A value that cannot be written ends the write: the file, which replaced an earlier one,
// holds the records before it.
TEST(CoordinateFiles, AValueThatCannotBeWrittenLeavesTheRecordsBeforeIt) {
  for (const int threads : {1, 3}) {
    TempDir dir;
    write3DFile(dir, manyPoints(), threads);
    WallPointSet failing = manyPoints();
    failing.Y[8500] = std::numeric_limits<double>::quiet_NaN();
    failing.Z[12000] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(write3DFile(dir, failing, threads), RunError);
    EXPECT_EQ(dir.read("3_D.DAT"), recordsOneByOne(failing, 8499)) << threads << " threads";
  }
}

// Records formatted in blocks on several threads are the records one by one, up to the first
// that fails, whatever the blocks.
TEST(CoordinateFiles, RecordsInBlocksAreTheRecordsOneByOneUpToAFailure) {
  const auto append = [](std::string& line, int i) {
    if (i == 700) throw RunError("record 700");
    line += fixedRecord({i * 0.5, -i * 0.25});
  };
  std::string oneByOne;
  for (int i = 3; i < 700; ++i) oneByOne += fixedRecord({i * 0.5, -i * 0.25}) + "\n";
  for (const int threads : {1, 3, 8}) {
    const FormattedRecords records = formatRecords(3, 2000, threads, append);
    EXPECT_EQ(records.text, oneByOne) << threads << " threads";
    EXPECT_EQ(records.count, 697) << threads << " threads";
    EXPECT_TRUE(records.failure) << threads << " threads";
  }
}

// The outline on several threads is the outline on one; a file that only counts its records
// gets their number without their text, and a value that cannot be written fails either way.
TEST(CoordinateFiles, TheOutlineOnThreadsAndCountedOnly) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.drawn(0.05));
  run.obliqueRings(5, 10);
  writeOutline(run.tf, 1);
  saveTrackFiles(run.tf.files);
  const std::string expected = run.fixture.dir.read("Contour.dat");
  TempDir other;
  openTrackFiles(run.tf.files, other.path());
  writeOutline(run.tf, 4);
  saveTrackFiles(run.tf.files);
  EXPECT_EQ(other.read("Contour.dat"), expected);

  TrackFormation& tf = run.tf;
  openTrackFiles(tf.files, other.path(), false);
  writeOutline(tf, 4);
  EXPECT_EQ(tf.files.contour->recordCount(), 2LL * tf.outline.outlineCount);
  tf.outline.outlineX[3] = std::numeric_limits<float>::quiet_NaN();
  for (const bool write : {true, false}) {
    TempDir dir;
    openTrackFiles(tf.files, dir.path(), write);
    EXPECT_THROW(writeOutline(tf, 4), RunError) << (write ? "written" : "counted");
  }
}

}  // namespace
}  // namespace korv
