// The track appearance: ground, centring, corner order and greys of the cells from BE.DAT.
#include "appearance/track_appearance.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "optics/brightness_file.h"
#include "optics/optics_test_support.h"
#include "optics/track_optics.h"

namespace korv {
namespace {

using testing::RunFixture;

std::vector<DrawOp> opsOfKind(const Window& window, DrawOp::Kind kind) {
  std::vector<DrawOp> result;
  for (const DrawOp& op : window.operations()) {
    if (op.kind == kind) result.push_back(op);
  }
  return result;
}

void writeRecords(const RunFixture& t, const std::vector<BrightnessRecord>& records) {
  std::string text;
  for (const BrightnessRecord& r : records) text += formatBrightnessRecord(r) + "\n";
  t.dir.write("BE.DAT", text);
}

// A cell with corner x values around `x` and the given brightness.
BrightnessRecord cellAt(double x, double brightness) {
  return {x, 1.0, x - 0.5, 1.5, x + 0.25, 0.5, x - 0.25, 0.75, brightness};
}

void expectWhiteGround(const Window& window, float L) {
  const auto grounds = opsOfKind(window, DrawOp::Kind::kRectangle);
  ASSERT_EQ(1u, grounds.size());
  EXPECT_EQ(0xFFFFFFu, grounds[0].color);
  EXPECT_EQ(3, grounds[0].fill);
  ASSERT_EQ(2u, grounds[0].points.size());
  EXPECT_EQ(-2.0 * L, grounds[0].points[0].x);
  EXPECT_EQ(-1.5 * L, grounds[0].points[0].y);
  EXPECT_EQ(2.0 * L, grounds[0].points[1].x);
  EXPECT_EQ(1.5 * L, grounds[0].points[1].y);
  // The world window is centred on the drawing area, y upward, one scale for x and y.
  const DrawOp& op = grounds[0];
  EXPECT_DOUBLE_EQ(window.options().widthPx / 2.0, op.ox);
  EXPECT_DOUBLE_EQ(window.options().heightPx / 2.0, op.oy);
  EXPECT_LT(op.sy, 0.0);
  EXPECT_DOUBLE_EQ(op.sx, -op.sy);
}

TEST(DrawAppearance, CellsAreCentredOnTheOpeningWithCornersThreeAndFourSwapped) {
  RunFixture t;
  const int P = 3;
  std::vector<BrightnessRecord> records = {cellAt(10.0, 0.5), cellAt(7.0, 0.5),
                                           cellAt(2.5, 0.5), cellAt(9.0, 0.5)};
  records[1] = {7.125, 1.25, 6.5, 2.0, 6.75, 0.5, 6.0, 1.0, 0.5};
  writeRecords(t, records);
  int cellCount = -1;
  drawAppearance(*t.platform, cellCount, P, 8.0f);
  EXPECT_EQ(4, cellCount);
  expectWhiteGround(*t.window, 8.0f);

  // Centre from records 1 and P: (10 + 2.5) / 2.
  const double c = static_cast<float>((2.5 + 10.0) / 2.0);
  const auto cells = opsOfKind(*t.window, DrawOp::Kind::kPolygon);
  ASSERT_EQ(4u, cells.size());
  const std::vector<Point2> expected = {
      {7.125 - c, 1.25}, {6.5 - c, 2.0}, {6.0 - c, 1.0}, {6.75 - c, 0.5}};
  ASSERT_EQ(4u, cells[1].points.size());
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(expected[p].x, cells[1].points[p].x) << "corner " << p;
    EXPECT_EQ(expected[p].y, cells[1].points[p].y) << "corner " << p;
  }
  EXPECT_EQ(3, cells[1].fill);
  EXPECT_EQ(0x0000FFu, t.window->textColor());
}

// The pictures of `run` have no console line to give the scale: a bar of the profile's
// scale length in the lower left corner, with its length; the dialogue's have none.
TEST(DrawAppearance, APictureWithoutConsoleLinesCarriesALabelledScaleBar) {
  for (const bool labelled : {false, true}) {
    RunFixture t("", labelled);
    writeRecords(t, {cellAt(1.0, 0.5), cellAt(2.0, 0.5)});
    int cellCount = 0;
    drawAppearance(*t.platform, cellCount, 2, 26.3f);
    const auto lines = opsOfKind(*t.window, DrawOp::Kind::kLine);
    const auto texts = opsOfKind(*t.window, DrawOp::Kind::kText);
    if (!labelled) {
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 3u);  // the bar and its two end ticks
    const double length = lines[0].points[1].x - lines[0].points[0].x;
    EXPECT_DOUBLE_EQ(length, 26);  // 26 um, the length scaleBarLength gives the profile's bar
    EXPECT_EQ(lines[0].points[0].y, lines[0].points[1].y);
    // In the lower left corner, clear of the track around the centre.
    EXPECT_LT(lines[0].points[1].x, -26.3 / 2);
    EXPECT_LT(lines[0].points[0].y, -26.3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "26 \xC2\xB5m");
    EXPECT_LT(texts[0].points[0].y, lines[0].points[0].y);  // below the bar
  }
}

TEST(DrawAppearance, GreyFollowsTheBrightnessAsWrittenInTheFile) {
  struct Case {
    double brightness;
    Rgb grey;
    const char* why;
  };
  const Case cases[] = {
      {0.5, 0x7F7F7F, "level 128"},
      {0.96, 0xF4F4F4, "level 245, the brightest a run gives"},
      {1.0, 0xFFFFFF, "level 256, as white as the ground"},
      {0.003, 0x1D1D1D, "level 0"},
      {0.4999999, 0x7F7F7F, "read back as .50000: level 128, not 127"},
      {1.01, 0x7F7F7F, "level 258: the grey of the cell before"},
      {-0.003, 0x1D1D1D, "-0.77 truncates to level 0"},
      {-0.004, 0x1D1D1D, "level -1: the grey of the cell before"},
  };
  RunFixture t;
  std::string text;
  for (const Case& c : cases) text += formatBrightnessRecord(cellAt(1.0, c.brightness)) + "\n";
  // A brightness no F8.5 field can hold, typed in by hand: its level is far outside int.
  text += " 1 1 .5 1.5 1.25 .5 .75 .75 1D300\n";
  t.dir.write("BE.DAT", text);
  int cellCount = 0;
  drawAppearance(*t.platform, cellCount, 2, 4.0f);
  const auto cells = opsOfKind(*t.window, DrawOp::Kind::kPolygon);
  ASSERT_EQ(std::size(cases) + 1, cells.size());
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    EXPECT_EQ(cases[r].grey, cells[r].color) << cases[r].why;
  }
  EXPECT_EQ(0x1D1D1Du, cells.back().color) << "1D300: the grey of the cell before";
}

TEST(DrawAppearance, FirstCellOutsideTheScaleIsWhite) {
  RunFixture t;
  writeRecords(t, {cellAt(1.0, 1.5), cellAt(2.0, 0.5)});
  int cellCount = 0;
  drawAppearance(*t.platform, cellCount, 2, 4.0f);
  const auto cells = opsOfKind(*t.window, DrawOp::Kind::kPolygon);
  ASSERT_EQ(2u, cells.size());
  EXPECT_EQ(0xFFFFFFu, cells[0].color);
}

TEST(DrawAppearance, RecordsEndAtTheFirstLineWithoutANumber) {
  RunFixture t;
  std::string text;
  for (int line = 1; line <= 12; ++line) {
    text += line == 10 ? " THE REST IS NOT A RECORD\n"
                       : formatBrightnessRecord(cellAt(line, 0.5)) + "\n";
  }
  t.dir.write("BE.DAT", text);
  int cellCount = 999;
  drawAppearance(*t.platform, cellCount, 3, 10.0f);
  EXPECT_EQ(9, cellCount);
  EXPECT_EQ(9u, opsOfKind(*t.window, DrawOp::Kind::kPolygon).size());
}

TEST(DrawAppearance, WithoutUsableRecordsOnlyTheGroundIsDrawn) {
  struct Case {
    const char* what;
    bool writeFile;
    std::string text;
    int cellCount;
  };
  const std::string two = formatBrightnessRecord(cellAt(1, 0.5)) + "\n" +
                          formatBrightnessRecord(cellAt(2, 0.5)) + "\n";
  const Case cases[] = {
      {"no BE.DAT", false, "", 0},
      {"empty BE.DAT", true, "", 0},
      {"fewer records than points per intersection", true, two, 2},
  };
  for (const Case& c : cases) {
    RunFixture t;
    if (c.writeFile) t.dir.write("BE.DAT", c.text);
    int cellCount = 999;
    drawAppearance(*t.platform, cellCount, 3, 6.0f);
    EXPECT_EQ(c.cellCount, cellCount) << c.what;
    EXPECT_TRUE(opsOfKind(*t.window, DrawOp::Kind::kPolygon).empty()) << c.what;
    expectWhiteGround(*t.window, 6.0f);
  }
}

TEST(DrawAppearance, ARecordThatCannotBeReadNamesTheFile) {
  RunFixture t;
  t.dir.write("BE.DAT", formatBrightnessRecord(cellAt(1, 0.5)) + "\n 1 2 3 x\n");
  int cellCount = 0;
  try {
    drawAppearance(*t.platform, cellCount, 1, 6.0f);
    FAIL() << "a broken record was drawn";
  } catch (const RunError& error) {
    EXPECT_NE(std::string(error.what()).find("BE.DAT"), std::string::npos) << error.what();
  }
}

TEST(DrawAppearance, DrawsWhatTheOpticsWroteCentredOnTheOpening) {
  // A cone whose opening spans x = -2 to 8: the image centre is x = 3.
  RunFixture t;
  const int P = 7;
  WallPointSet set = testing::emptyWall(P);
  for (int j = 1; j <= 5; ++j) testing::appendRing(set, 3.0, 5.0 - j + 1, 5.0 - j + 1, 1.0 - j);
  int M = 0;
  traceLight(*t.platform, set, M);
  int cellCount = 0;
  drawAppearance(*t.platform, cellCount, P, 8.0f);
  EXPECT_EQ(M, cellCount);  // every cell of a cone faces up
  const auto cells = opsOfKind(*t.window, DrawOp::Kind::kPolygon);
  ASSERT_EQ(static_cast<std::size_t>(M), cells.size());
  EXPECT_EQ(5.0, cells.front().points[0].x);          // x1 of cell 1: 8 - 3
  EXPECT_EQ(-5.0, cells[P - 1].points[0].x);          // x1 of cell P: -2 - 3
}

bool sameOperations(const std::vector<DrawOp>& a, const std::vector<DrawOp>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].color != b[i].color || a[i].points.size() != b[i].points.size()) return false;
    for (std::size_t k = 0; k < a[i].points.size(); ++k) {
      if (a[i].points[k].x != b[i].points[k].x || a[i].points[k].y != b[i].points[k].y) return false;
    }
  }
  return true;
}

// The text the optics kept stands for the file only while the file holds exactly that
// text: unchanged, the same drawing as a read; changed, what the file now says.
TEST(DrawAppearance, TheOpticsTextServesOnlyAnUnchangedFile) {
  const int P = 7;
  WallPointSet set = testing::emptyWall(P);
  for (int j = 1; j <= 5; ++j) testing::appendRing(set, 3.0, 5.0 - j + 1, 5.0 - j + 1, 1.0 - j);
  RunFixture t;
  int M = 0;
  const OpticsSummary summary = traceLight(*t.platform, set, M);
  ASSERT_NE(summary.written, nullptr);
  std::string writtenText;
  for (const std::string& part : summary.written->parts) writtenText += part;
  EXPECT_EQ(writtenText, [&] {
    std::ifstream in(t.dir.file("BE.DAT"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }());

  RunFixture read, kept;
  read.dir.write("BE.DAT", writtenText);
  kept.dir.write("BE.DAT", writtenText);
  int readCount = 0, keptCount = 0;
  drawAppearance(*read.platform, readCount, P, 8.0f, summary.records);
  drawAppearance(*kept.platform, keptCount, P, 8.0f, summary.records, summary.written.get());
  EXPECT_EQ(readCount, keptCount);
  EXPECT_TRUE(sameOperations(read.window->operations(), kept.window->operations()));

  // One grey changed in the file after the optics: the file's grey is drawn.
  std::string changed = writtenText;
  const std::size_t brightness = changed.find('\n') - 8;
  changed.replace(brightness, 8, "  .50000");
  RunFixture edited;
  edited.dir.write("BE.DAT", changed);
  int editedCount = 0;
  drawAppearance(*edited.platform, editedCount, P, 8.0f, summary.records, summary.written.get());
  EXPECT_EQ(editedCount, keptCount);
  const auto cells = opsOfKind(*edited.window, DrawOp::Kind::kPolygon);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front().color, 0x7F7F7Fu);  // level 128
  EXPECT_NE(opsOfKind(*kept.window, DrawOp::Kind::kPolygon).front().color, 0x7F7F7Fu);
}

}  // namespace
}  // namespace korv
