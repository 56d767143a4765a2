// Range tables: the files chosen and read, the interpolation, the refusals, the shipped data.
#include "track/range_table.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/run_error_message.h"
#include "support/run_fixture.h"

namespace korv {
namespace {

using testing::runErrorMessage;

using testing::RunFixture;

// 79 increasing rows; row 10 is 2.0 MeV, 7.5 um and row 11 is 2.5 MeV, 9.0 um. Rows 1 to 10
// run 0.2 MeV apart from 0.2 MeV, the rest 0.5 MeV apart.
std::string tableText(int rows = 79, const std::string& remark = "") {
  // Both formulas meet at row 10, so energy and range rise without a jump; row 79 comes to 2.0 +
  // 0.5 * 69 = 36.5 MeV and 7.5 + 1.5 * 69 = 111 um.
  std::ostringstream s;
  for (int i = 1; i <= rows; ++i) {
    const double e = i <= 10 ? 0.2 * i : 2.0 + 0.5 * (i - 10);
    const double r = i <= 10 ? 0.75 * i : 7.5 + 1.5 * (i - 10);
    s << e << ' ' << r << remark << '\n';
  }
  return s.str();
}

// Puts the text in the fixture's own folder under the name that letter 'C' selects, so it is read
// instead of the shipped table. An error raised by loadRangeTable passes through to the caller,
// which the test of bad files relies on.
RangeTable loadFrom(RunFixture& fx, const std::string& text) {
  fx.dir.write("Rang_cr_srim.DAT", text);
  RangeTable table;
  loadRangeTable(*fx.platform, 'C', table);
  return table;
}

TEST(RangeTable, InterpolatesBetweenTheRowsAroundTheEnergy) {
  RunFixture fx("");
  const RangeTable table = loadFrom(fx, tableText());
  // 2.2 MeV lies two fifths of the way from row 10 to row 11: 7.5 + 0.4 * (9.0 - 7.5) = 8.1 um.
  EXPECT_FLOAT_EQ(rangeAtEnergy(table, 2.2f), 8.1f);
  // At a row's own energy the row's range comes back unchanged (row 10 is not used).
  EXPECT_EQ(rangeAtEnergy(table, 2.5f), 9.0f);
  reportRange(*fx.window, rangeAtEnergy(table, 2.2f));
  EXPECT_EQ(fx.transcript(), "ALPHA PARTICLE RANGE IN DETECTOR IN MICROMETERS    8.1000\n");
}

TEST(RangeTable, BelowTheFirstRowInterpolatesFromTheOrigin) {
  RunFixture fx("");
  std::string text = "0.5 2.0\n";
  // The remaining rows continue the line of 4 um per MeV. At 0.25 MeV, half the first row's
  // energy, the straight line from (0, 0) to (0.5, 2.0) gives 1.0 um.
  for (int i = 2; i <= 79; ++i) text += std::to_string(0.5 * i) + " " + std::to_string(2.0 * i) + "\n";
  const RangeTable table = loadFrom(fx, text);
  EXPECT_EQ(rangeAtEnergy(table, 0.25f), 1.0f);
}

TEST(RangeTable, ReadsExactly79RowsAndIgnoresWhatFollowsTheNumbers) {
  RunFixture fx("");
  const RangeTable plain = loadFrom(fx, tableText());
  // Row 80 of this file would be 37 MeV. As both tables must be equal in full and element 80 of
  // the plain one is checked to be zero, that row cannot have been stored.
  const RangeTable longer = loadFrom(fx, tableText(85));
  const RangeTable remarked = loadFrom(fx, tableText(79, "   MeV and um, from the table"));
  EXPECT_EQ(longer.tableEnergy, plain.tableEnergy);
  EXPECT_EQ(longer.tableRange, plain.tableRange);
  EXPECT_EQ(remarked.tableEnergy, plain.tableEnergy);
  EXPECT_EQ(remarked.tableRange, plain.tableRange);
  EXPECT_EQ(plain.tableEnergy[80], 0.0f);
  EXPECT_EQ(plain.tableRange[80], 0.0f);
}

TEST(RangeTable, TheDetectorLetterChoosesTheFile) {
  RunFixture fx("");
  fx.dir.write("Rang_cr_srim.DAT", tableText());
  std::string other;
  for (int i = 1; i <= 79; ++i) other += std::to_string(i) + " " + std::to_string(3 * i) + "\n";
  fx.dir.write("Rang_MF_srim.DAT", other);
  RangeTable table;
  loadRangeTable(*fx.platform, 'M', table);
  EXPECT_EQ(table.tableRange[2], 6.0f);
  EXPECT_EQ(table.source.filename(), "Rang_MF_srim.DAT");
  // Lower case selects the same file as 'C', and the reused table must lose the other file's rows:
  // row 2 goes from 3 * 2 = 6 um to 0.75 * 2 = 1.5 um.
  loadRangeTable(*fx.platform, 'c', table);
  EXPECT_EQ(table.tableRange[2], 1.5f);
  EXPECT_NE(runErrorMessage([&] { loadRangeTable(*fx.platform, ' ', table); }).find("detector letter"),
            std::string::npos);
}

TEST(RangeTable, WithoutAnOwnTableTheShippedOneIsReadAndNothingIsCreated) {
  RunFixture fx("");
  RangeTable table;
  loadRangeTable(*fx.platform, 'C', table);
  // The fixture's folder holds no table, so the path must point into dataDir; the two checks after
  // it make sure that the fallback leaves no copy behind.
  EXPECT_EQ(table.source, fx.platform->dataDir / "Rang_cr_srim.DAT");
  EXPECT_FALSE(std::filesystem::exists(fx.dir.path() / "Rang_cr_srim.DAT"));
  EXPECT_FALSE(std::filesystem::exists(fx.dir.path() / "Rang_MF_srim.DAT"));
}

TEST(RangeTable, AMissingTableNamesTheFileAndBothFolders) {
  RunFixture fx("");
  fx.platform->dataDir = fx.dir.path() / "nowhere";
  RangeTable table;
  const std::string message = runErrorMessage([&] { loadRangeTable(*fx.platform, 'M', table); });
  EXPECT_NE(message.find("Rang_MF_srim.DAT"), std::string::npos) << message;
  EXPECT_NE(message.find(fx.dir.path().string()), std::string::npos) << message;
  EXPECT_NE(message.find("nowhere"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(fx.dir.path() / "Rang_MF_srim.DAT"));
}

TEST(RangeTable, BadFilesAreInputErrorsNamingTheFileAndRow) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  };
  // Row 11 prints as "2.5 9" and no earlier row contains that text, so find() lands on it. 1.5 MeV
  // is below the 2 MeV of row 10 and breaks the rising order.
  std::string falling = tableText();
  falling.replace(falling.find("2.5 9"), 5, "1.5 9");  // row 11 below row 10
  std::string word = tableText();
  word.replace(word.find("2.5 9"), 5, "2.5 nine");
  // A file of 78 rows fails at the first row it lacks. The last case exchanges only row 1, for an
  // energy of 0.
  const Case cases[] = {
      {"short", tableText(78), "row 79"},
      {"falling energy", falling, "row 11"},
      {"word for a number", word, "row 11"},
      {"zero first energy", "0 0\n" + tableText().substr(tableText().find('\n') + 1), "row 1"},
  };
  for (const Case& c : cases) {
    RunFixture fx("");
    const std::string message = runErrorMessage([&] { loadFrom(fx, c.text); });
    EXPECT_NE(message.find("Rang_cr_srim.DAT"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
  }
}

TEST(RangeTable, AnEnergyAboveTheLastRowIsRefusedNotExtrapolated) {
  RunFixture fx("");
  RangeTable table;
  loadRangeTable(*fx.platform, 'C', table);
  // The limit is inclusive: 10 MeV is the energy of the last shipped row and still has a range,
  // while 12.5 MeV must raise an error quoting both itself and the limit.
  EXPECT_NO_THROW(rangeAtEnergy(table, 10.0f));
  const std::string message = runErrorMessage([&] { rangeAtEnergy(table, 12.5f); });
  EXPECT_NE(message.find("12.5"), std::string::npos) << message;
  EXPECT_NE(message.find(" 10 MeV"), std::string::npos) << message;
}

// Reference CSDA ranges of alpha particles [um]: CR-39 from SRIM-2008.04 stopping powers,
// polycarbonate from NIST ASTAR (ICRU Report 49) plus ZBL nuclear stopping.
TEST(RangeTable, ShippedTablesHoldTheReferenceFigures) {
  struct Row {
    char detector;
    int row;
    float energy;
    float range;
  };
  const Row rows[] = {
      {'C', 1, 0.1f, 0.977f},    {'C', 19, 1.0f, 4.426f},  {'C', 54, 5.0f, 29.146f},
      {'C', 79, 10.0f, 87.056f}, {'M', 1, 0.1f, 0.994f},   {'M', 29, 2.0f, 9.368f},
      {'M', 54, 5.0f, 32.503f},  {'M', 79, 10.0f, 98.380f},
  };
  RunFixture fx("");
  for (const Row& r : rows) {
    RangeTable table;
    loadRangeTable(*fx.platform, r.detector, table);
    // Exact comparison asks for the figure in the file to give the same float as the literal here,
    // so a change in its last digit shows up.
    EXPECT_EQ(table.tableEnergy[r.row], r.energy) << r.detector << " row " << r.row;
    EXPECT_EQ(table.tableRange[r.row], r.range) << r.detector << " row " << r.row;
  }
}

}  // namespace
}  // namespace korv
