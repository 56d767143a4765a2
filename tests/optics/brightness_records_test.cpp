// BE.DAT records with shared corner fields against formatBrightnessRecord, character for character.
#include "optics/brightness_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "optics/brightness_file.h"
#include "optics/optics_test_support.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

// L rings of K = 2P - 2 points with coordinates over many decades, both signs and zeros.
WallPointSet randomWall(int P, int L, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> decade(-7, 3);
  WallPointSet points;
  points.pointsPerIntersection = P;
  points.N = (2 * P - 2) * L;
  const auto size = static_cast<std::size_t>(points.N) + 1;
  points.X.resize(size);
  points.Y.resize(size);
  points.Z.resize(size);
  for (std::size_t i = 1; i < size; ++i) {
    points.X[i] = mantissa(random) * std::pow(10.0, decade(random));
    points.Y[i] = i % 17 == 0 ? 0.0 : mantissa(random) * std::pow(10.0, decade(random));
    points.Z[i] = -static_cast<double>(i);
  }
  // Values on the rounding edge of four digits.
  points.X[1] = 9.99995;
  points.Y[1] = -0.000123450;
  return points;
}

BrightnessRecord recordOf(const WallCell& cell, double brightness) {
  return {cell.p1.x, cell.p1.y, cell.p2.x, cell.p2.y, cell.p3.x, cell.p3.y, cell.p4.x, cell.p4.y, brightness};
}

// What the optics keeps of one block of records.
struct Block {
  std::string text;
  std::vector<BrightnessRecord> records;
  bool readable = true;
  void append(BrightnessRecordWriter& writer, const WallCell& cell, int i, double brightness) {
    BrightnessRecord r;
    const bool readsBack = writer.append(text, r, cell, i, brightness);
    records.push_back(r);
    readable = readable && readsBack;
  }
};

void expectTheRecordsOfARead(const Block& written) {
  ASSERT_TRUE(written.readable);
  const int count = countBrightnessRecords(std::string_view(written.text));
  ASSERT_EQ(static_cast<std::size_t>(count), written.records.size());
  const std::vector<BrightnessRecord> read = readBrightnessRecords(std::string_view(written.text), count);
  ASSERT_EQ(read.size(), written.records.size());
  EXPECT_EQ(std::memcmp(read.data(), written.records.data(), read.size() * sizeof(BrightnessRecord)), 0);
}

// A random wall with its cells, a writer over all of them and the block it writes.
struct RandomWallRecords {
  RandomWallRecords(int P, int L, unsigned seed)
      : points(randomWall(P, L, seed)), layout(ringLayout(points)), cells(buildWallCells(points, layout)),
        writer(points, layout) {}
  const WallCell& cell(int i) const { return cells[static_cast<std::size_t>(i)]; }
  void append(int i, double brightness) { written.append(writer, cell(i), i, brightness); }
  // What formatBrightnessRecord makes of cell i on its own, as one line.
  std::string formatted(int i, double brightness) const {
    return formatBrightnessRecord(recordOf(cell(i), brightness)) + "\n";
  }

  WallPointSet points;
  RingLayout layout;
  std::vector<WallCell> cells;
  BrightnessRecordWriter writer;
  Block written;
};

TEST(BrightnessRecordWriter, EveryCellAsFormattedOnItsOwnAndAsReadBack) {
  RandomWallRecords wall(12, 9, 7);
  std::string expected;
  for (int i = 1; i <= wall.layout.M; ++i) {
    const double brightness = (i % 97) / 100.0 + (i % 3) * 1e-6;
    wall.append(i, brightness);
    expected += wall.formatted(i, brightness);
  }
  EXPECT_EQ(expected, wall.written.text);
  expectTheRecordsOfARead(wall.written);
}

// A brightness too wide for F8.5 is written as asterisks, which do not read back.
TEST(BrightnessRecordWriter, AFieldThatDoesNotReadBackIsMarked) {
  RandomWallRecords wall(5, 3, 19);
  wall.append(1, 0.5);
  EXPECT_TRUE(wall.written.readable);
  wall.append(2, 123.0);
  EXPECT_FALSE(wall.written.readable);
  EXPECT_NE(wall.written.text.find("********"), std::string::npos);
}

TEST(BrightnessRecordWriter, ACornerThatIsNotItsWallPointIsFormattedOnItsOwn) {
  RandomWallRecords wall(5, 3, 11);
  wall.append(1, 0.25);
  const std::string first = wall.written.text;
  wall.cells[2].p1.x = 123.456;  // shared with cell 1's p2, formatted there already
  wall.cells[2].p3.y = -7.0e-5;
  wall.append(2, 0.5);
  EXPECT_EQ(first + wall.formatted(2, 0.5), wall.written.text);
  expectTheRecordsOfARead(wall.written);
}

TEST(BrightnessRecordWriter, AValueThatIsNotFiniteAppendsNothing) {
  RandomWallRecords wall(5, 3, 13);
  wall.append(1, 0.5);
  const std::string kept = wall.written.text;
  wall.cells[3].p4.y = std::numeric_limits<double>::infinity();
  EXPECT_THROW(wall.append(3, 0.5), RunError);
  EXPECT_THROW(wall.append(4, std::numeric_limits<double>::quiet_NaN()), RunError);
  EXPECT_EQ(kept, wall.written.text);
  EXPECT_EQ(wall.written.records.size(), 1u);
  // The fields formatted before the failure serve the next records unchanged.
  wall.append(4, 0.75);
  EXPECT_EQ(kept + wall.formatted(4, 0.75), wall.written.text);
  expectTheRecordsOfARead(wall.written);
}

// The optics' walls: positions P + 1 .. 2P - 2 repeat positions P - 1 .. 2 with y negated,
// so that their fields come from their mirrors'.
TEST(BrightnessRecordWriter, MirroredPositionsAsFormattedOnTheirOwn) {
  for (const int blocks : {1, 3}) {
    const int P = 9;
    WallPointSet points = testing::emptyWall(P);
    for (int j = 1; j <= 7; ++j) testing::appendRing(points, 0.25 * j, 5.0 / j, 3.0 / j + 1e-5, -0.5 * j);
    // A position that does not mirror exactly, and one that mirrors a zero.
    points.Y[P + 3] = 0.7;
    points.Y[2 * (2 * P - 2) + P + 1] = -0.0;
    points.Y[2 * (2 * P - 2) + P - 1] = 0.0;
    const RingLayout layout = ringLayout(points);
    const std::vector<WallCell> cells = buildWallCells(points, layout);
    Block written;
    std::string expected;
    const int perBlock = (layout.M + blocks - 1) / blocks;
    for (int first = 1; first <= layout.M; first += perBlock) {
      const int last = std::min(layout.M, first + perBlock - 1);
      BrightnessRecordWriter writer(points, layout, first, last);
      for (int i = first; i <= last; ++i) {
        written.append(writer, cells[static_cast<std::size_t>(i)], i, 0.5);
        expected += formatBrightnessRecord(recordOf(cells[static_cast<std::size_t>(i)], 0.5)) + "\n";
      }
    }
    EXPECT_EQ(expected, written.text) << blocks << " blocks";
    expectTheRecordsOfARead(written);
  }
}

TEST(FileHolds, OnlyExactlyTheWrittenText) {
  const testing::TempDir dir;
  const std::filesystem::path file = dir.file("BE.DAT");
  WrittenBrightness written;
  written.parts = {" first record\n", "", " second record\n third\n"};
  auto holds = [&](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return fileHolds(file, written);
  };
  EXPECT_TRUE(holds(" first record\n second record\n third\n"));
  EXPECT_FALSE(holds(" first record\n second record\n third\n\n"));
  EXPECT_FALSE(holds(" first record\n second record\n third"));
  EXPECT_FALSE(holds(" first record\n second recorD\n third\n"));
  EXPECT_FALSE(holds(""));
  std::filesystem::remove(file);
  EXPECT_FALSE(fileHolds(file, written));
  written.parts.clear();
  EXPECT_TRUE(holds(""));
}

}  // namespace
}  // namespace korv
