// A law given as a table: the monotone cubic through its rows, and the checks of its file.
#include "etch_model/law_table_curve.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "etch_model/etch_rate.h"
#include "etch_model/law_table_file.h"
#include "io/free_format.h"
#include "support/run_error_message.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

using testing::runErrorMessage;

// A peaked law like CR-39's: a rise, a maximum, a long fall to 1.
LawTable peakedTable() {
  return lawTableOf({0, 0.5, 1, 2, 4, 8, 15, 30, 60}, {1, 4.5, 6.3, 7.5, 6, 3.5, 2.2, 1.4, 1});
}

TEST(LawTableCurve, PassesThroughEveryRowAndHoldsBeyondThem) {
  const LawTable t = peakedTable();
  for (size_t k = 0; k < t.residualRange.size(); ++k) {
    // Rows come back exactly, with no tolerance. The expected value is widened from the stored
    // single-precision ratio, because the double 6.3 differs from the float nearest to it and
    // would fail.
    EXPECT_EQ(lawTableValue(t, t.residualRange[k]), static_cast<double>(t.ratio[k])) << "row " << k;
  }
  for (double y : {60.0, 61.0, 1e6}) EXPECT_EQ(lawTableValue(t, y), 1.0) << y;  // the last row's V
  const LawTable shifted = lawTableOf({2, 5}, {3, 1.5});
  for (double y : {-1.0, 0.0, 2.0}) EXPECT_EQ(lawTableValue(shifted, y), 3.0) << y;  // the first row's V
}

TEST(LawTableCurve, StaysBetweenNeighbouringRowsWithoutOvershoot) {
  const LawTable t = peakedTable();
  for (size_t k = 0; k + 1 < t.residualRange.size(); ++k) {
    const double lo = std::min(t.ratio[k], t.ratio[k + 1]), hi = std::max(t.ratio[k], t.ratio[k + 1]);
    const bool rising = t.ratio[k + 1] > t.ratio[k];
    double before = t.ratio[k];
    for (int i = 1; i <= 200; ++i) {
      // i = 200 lands on the next row (from 4 to 8 the last y is 4 + 4 * 200 / 200 = 8), so the
      // join of two pieces is checked too.
      const double y = t.residualRange[k] + (t.residualRange[k + 1] - t.residualRange[k]) * i / 200.0;
      const double v = lawTableValue(t, y);
      EXPECT_GE(v, lo) << y;
      EXPECT_LE(v, hi) << y;
      // The bounds alone would let the curve wiggle between lo and hi; comparing with the value
      // before catches that. Equal values pass, since rounding can give two close y the same V.
      EXPECT_TRUE(rising ? v >= before : v <= before) << "not monotone at y = " << y;
      before = v;
    }
  }
}

TEST(LawTableCurve, TheReferenceAndTheFastFormAgreeToTheBit) {
  const LawTable t = peakedTable();
  // The points run from below the first row to past the last, so the held ends are compared as
  // well. Reordering the floating-point operations in one form alone can fail this.
  for (double y = -1; y <= 70; y += 0.0137) EXPECT_EQ(lawTableValueReference(t, y), lawTableValue(t, y)) << y;
}

TEST(LawTableCurve, TwoRowsGiveTheStraightLineAndAFlatStretchStaysFlat) {
  const LawTable line = lawTableOf({0, 10}, {1, 3});
  EXPECT_DOUBLE_EQ(lawTableValue(line, 2.5), 1.5);
  // The row at 2 ends the flat stretch and starts the rise, so its slope must be 0. With a slope
  // of 0.5 there, the cubic between 1 and 2 would read 1 + 0.5 * (0.125 - 0.25) = 0.9375 halfway,
  // below 1.
  const LawTable flat = lawTableOf({0, 1, 2, 3}, {1, 1, 1, 2});
  for (double y = 0; y <= 2; y += 0.01) EXPECT_EQ(lawTableValue(flat, y), 1.0) << y;  // never below 1
}

TEST(LawTableCurve, ReproducesASmoothLawCloselyBetweenDenseRows) {
  // Law 1's defaults tabulated every 0.25 um: the cubic is within 1 % of the formula.
  RunParameters law1;
  law1.detector = 'C';
  law1.lawNumber = 1;
  law1.constantsChoice = 'D';
  std::vector<float> y, v;
  for (int k = 0; k <= 400; ++k) {
    // Multiples of 0.25 up to 100 are exact in single precision, so each row's y is the very point
    // at which the formula gave its V.
    y.push_back(0.25f * k);
    v.push_back(static_cast<float>(etchRateRatio(law1, 0.25 * k)));
  }
  RunParameters table;
  table.detector = 'C';
  table.lawNumber = kTableLaw;
  table.lawTable = std::make_shared<const LawTable>(lawTableOf(y, v));
  // Both sides go through etchRateRatio, so the choice of the table by kTableLaw is tested too.
  for (double at = 0.1; at < 100; at += 0.37) {
    EXPECT_NEAR(etchRateRatio(table, at), etchRateRatio(law1, at), 0.01 * etchRateRatio(law1, at)) << at;
  }
}

TEST(LawTableCurve, TheRowsDigestNamesTheLawWhateverItsText) {
  testing::TempDir dir;
  dir.write("a.csv", "residual_range_um,V\n0,1\n2,7.5\n40,1.7\n");
  // The same three rows as a.csv, written differently: a UTF-8 byte order mark, spaces round names
  // and values, CRLF ends, a blank line, 2e0 for 2 and 7.50 for 7.5.
  dir.write("b.csv", "\xEF\xBB\xBF residual_range_um , V\r\n0.0, 1.0\r\n\r\n2e0,7.50\r\n40,1.7\r\n");
  dir.write("c.csv", "residual_range_um,V\n0,1\n2,7.5\n40,1.8\n");
  const LawTablePointer a = readLawTable(dir.path() / "a.csv");
  const LawTablePointer b = readLawTable(dir.path() / "b.csv");
  const LawTablePointer c = readLawTable(dir.path() / "c.csv");
  EXPECT_EQ(a->rowsDigest, b->rowsDigest);
  EXPECT_NE(a->sha256, b->sha256);  // the files' bytes differ
  EXPECT_NE(a->rowsDigest, c->rowsDigest);
  EXPECT_EQ(a->sha256.size(), 64u);
}

struct BadTable {
  const char* text;
  const char* message;  // the whole line the reader gives
};

TEST(LawTableFile, RefusesABadTableInOneLineNamingTheLineAndTheColumn) {
  const BadTable cases[] = {
      {"", "t.csv: line 1: the file is empty (the header residual_range_um,V is missing)"},
      {"y,V\n0,1\n1,2\n", "t.csv: line 1: the header is \"y,V\", not residual_range_um,V"},
      {"residual_range_um,V,extra\n", "t.csv: line 1: the header is \"residual_range_um,V,extra\", not residual_range_um,V"},
      {"residual_range_um,V\n", "t.csv: line 2: at least two rows are needed after the header, 0 found"},
      {"residual_range_um,V\n0,1\n", "t.csv: line 3: at least two rows are needed after the header, 1 found"},
      {"residual_range_um,V\n0,1\n1,2,3\n", "t.csv: line 3: 3 fields, the header names 2 (residual_range_um,V)"},
      {"residual_range_um,V\n0,1\n1\n", "t.csv: line 3: 1 fields, the header names 2 (residual_range_um,V)"},
      {"residual_range_um,V\n0,1\nabc,2\n", "t.csv: line 3, column residual_range_um: \"abc\" is not a number"},
      {"residual_range_um,V\n0,1\n1,\n", "t.csv: line 3, column V: the value is missing"},
      {"residual_range_um,V\n0,1\n1,nan\n", "t.csv: line 3, column V: \"nan\" is not a number"},
      {"residual_range_um,V\n0,1\n1,1e39\n", "t.csv: line 3, column V: \"1e39\" is beyond single precision"},
      {"residual_range_um,V\n-1,1\n1,2\n", "t.csv: line 2, column residual_range_um: \"-1\" is below 0"},
      {"residual_range_um,V\n0,1\n2,3\n2,4\n",
       "t.csv: line 4, column residual_range_um: \"2\" does not rise above the row before (the rows must rise strictly)"},
      {"residual_range_um,V\n0,1\n2,3\n1,4\n",
       "t.csv: line 4, column residual_range_um: \"1\" does not rise above the row before (the rows must rise strictly)"},
      {"residual_range_um,V\n0,1\n\n2,0.5\n", "t.csv: line 4, column V: \"0.5\" is below 1"},
      {"residual_range_um,V\n0,1\n2,2e6\n", "t.csv: line 3, column V: \"2e6\" is above 1000000"},
      {"residual_range_um,V\n0,1\n2,1\n5,1\n",
       "t.csv: column V: V is 1 at every row, so no track can form (the law must exceed 1 somewhere)"},
  };
  for (const BadTable& c : cases) {
    EXPECT_EQ(runErrorMessage([&] { lawTableFromText("t.csv", c.text); }), c.message) << c.text;
  }
}

TEST(LawTableFile, RefusesWhatIsNotARegularFileAndALineBeyondTheCap) {
  testing::TempDir dir;
  EXPECT_NE(runErrorMessage([&] { readLawTable(dir.path()); }).find(dir.path().string()), std::string::npos);
  // /dev/zero never ends, so a reader that looked for the end of the file before checking its kind
  // would not return.
  EXPECT_NE(runErrorMessage([&] { readLawTable("/dev/zero"); }).find("/dev/zero"), std::string::npos);
  dir.write("long.csv", "residual_range_um,V\n0," + std::string(kLongestLineBytes + 10, '1') + "\n");
  EXPECT_NE(runErrorMessage([&] { readLawTable(dir.path() / "long.csv", "long.csv"); }).find("long.csv: line 2"),
            std::string::npos);
  EXPECT_NE(runErrorMessage([&] { readLawTableOption("--law", "table:"); }).find("names no file"), std::string::npos);
}

TEST(LawTableFile, ATableFileRelativeToAFolder) {
  testing::TempDir dir;
  dir.write("law.csv", "residual_range_um,V\n0,1\n2,7.5\n40,1.7\n");
  const LawTablePointer t = readLawTableOption("law", "table:law.csv", dir.path());
  EXPECT_EQ(t->residualRange.size(), 3u);
  // source keeps the joined path, not the relative name given in the option.
  EXPECT_EQ(t->source, (dir.path() / "law.csv").string());
}

}  // namespace
}  // namespace korv
