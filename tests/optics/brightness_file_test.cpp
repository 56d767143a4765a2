// The BE.DAT record layout, character by character, and reading the records back.
#include "optics/brightness_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "optics/optics_test_support.h"
#include "window/run_error.h"

namespace korv {
namespace {

constexpr const char* kGap = "   ";

TEST(BrightnessRecordLayout, CellOfTheOpeningEdge) {
  const std::string expected = std::string(" ") +
                               "   .1250D+02" + kGap + "   .0000D+00" + kGap +
                               "   .1210D+02" + kGap + "   .1500D+01" + kGap +
                               "   .1100D+02" + kGap + "   .0000D+00" + kGap +
                               "   .1090D+02" + kGap + "   .1400D+01" + kGap + "  .50000";
  const std::string record =
      formatBrightnessRecord({12.5, 0, 12.1, 1.5, 11, 0, 10.9, 1.4, 0.5});
  EXPECT_EQ(129u, record.size());
  EXPECT_EQ(expected, record);
}

TEST(BrightnessRecordLayout, NegativeCoordinatesTakeOneBlankLess) {
  const std::string record =
      formatBrightnessRecord({-4.5, -0.002, -12.5, -1.5, 0.002, -11, -10.9, -1.4, 0.96});
  const std::string expected = std::string(" ") +
                               "  -.4500D+01" + kGap + "  -.2000D-02" + kGap +
                               "  -.1250D+02" + kGap + "  -.1500D+01" + kGap +
                               "   .2000D-02" + kGap + "  -.1100D+02" + kGap +
                               "  -.1090D+02" + kGap + "  -.1400D+01" + kGap + "  .96000";
  EXPECT_EQ(expected, record);
}

TEST(BrightnessRecordLayout, ZeroRecord) {
  std::string expected = " ";
  for (int f = 0; f < 8; ++f) expected += std::string("   .0000D+00") + kGap;
  expected += "  .00000";
  EXPECT_EQ(expected, formatBrightnessRecord({}));
}

TEST(BrightnessRecordLayout, NonNumbersNeverReachTheFile) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(formatBrightnessRecord({nan, 0, 0, 0, 0, 0, 0, 0, 0.5}), RunError);
  EXPECT_THROW(formatBrightnessRecord({0, 0, 0, 0, 0, 0, 0, inf, 0.5}), RunError);
  EXPECT_THROW(formatBrightnessRecord({0, 0, 0, 0, 0, 0, 0, 0, nan}), RunError);
}

TEST(CountBrightnessRecords, StopsAtTheFirstLineWithoutANumber) {
  struct Case {
    const char* what;
    std::string text;
    int count;
  };
  std::string twelve;
  for (int line = 1; line <= 12; ++line) {
    twelve += line == 10 ? " CELL 10\n" : " .1D+01 2 3 4 5 6 7 8 .5\n";
  }
  const Case cases[] = {
      {"empty file", "", 0},
      {"text in line 10 of 12", twelve, 9},
      {"number with D exponent and no leading zero", " -.1250D+02 x\n", 1},
      {"last line without a line end", " 1 2 3 4 5 6 7 8 9\n 1 2 3 4 5 6 7 8 9", 2},
      {"empty lines are passed over", " 1\n\n 2\n", 2},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(c.count, countBrightnessRecords(in)) << c.what;
  }
}

TEST(ReadBrightnessRecords, ReadsTheWrittenLayoutBack) {
  const BrightnessRecord written{12.5, 0, 12.1, 1.5, -11, 0, 10.9, -1.4, 0.4999999};
  std::istringstream in(formatBrightnessRecord(written) + "\n");
  const auto records = readBrightnessRecords(in, 1);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(12.5, records[0].x1);
  EXPECT_EQ(12.1, records[0].x2);
  EXPECT_EQ(-11.0, records[0].x3);
  EXPECT_EQ(-1.4, records[0].y4);
  EXPECT_EQ(0.5, records[0].brightness);  // as written: five decimals
}

TEST(ReadBrightnessRecords, AShortRecordNamesTheFile) {
  std::istringstream in(" 1 2 3 4 5 6 7 8\n");
  try {
    readBrightnessRecords(in, 1);
    FAIL() << "a record of eight numbers was read";
  } catch (const RunError& error) {
    EXPECT_NE(std::string(error.what()).find("BE.DAT"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace korv
