// The BE.DAT record layout, character by character, and reading the records back.
#include "optics/brightness_file.h"

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "optics/optics_test_support.h"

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
  for (const Case& c : cases) EXPECT_EQ(c.count, countBrightnessRecords(c.text)) << c.what;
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

// The records of the text read, or its error, against the free-format reader on a stream.
void expectSameAsTheStreamRead(const std::string& text, const std::string& what) {
  const int count = countBrightnessRecords(text);
  std::string streamError;
  std::string textError;
  std::vector<BrightnessRecord> fromStream;
  std::vector<BrightnessRecord> fromText;
  try {
    std::istringstream in(text);
    fromStream = readBrightnessRecords(in, count);
  } catch (const RunError& e) {
    streamError = e.what();
  }
  try {
    fromText = readBrightnessRecords(std::string_view(text), count);
  } catch (const RunError& e) {
    textError = e.what();
  }
  EXPECT_EQ(streamError, textError) << what;
  ASSERT_EQ(fromStream.size(), fromText.size()) << what;
  for (std::size_t i = 0; i < fromStream.size(); ++i) {
    const BrightnessRecord& a = fromStream[i];
    const BrightnessRecord& b = fromText[i];
    const double av[] = {a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, a.x4, a.y4, a.brightness};
    const double bv[] = {b.x1, b.y1, b.x2, b.y2, b.x3, b.y3, b.x4, b.y4, b.brightness};
    for (int f = 0; f < 9; ++f) {
      EXPECT_EQ(std::memcmp(&av[f], &bv[f], sizeof(double)), 0) << what << ": record " << i + 1 << " field " << f + 1;
    }
  }
}

TEST(ReadBrightnessText, TheSameRecordsOrErrorAsTheFreeFormatReader) {
  const std::string a = formatBrightnessRecord({12.5, 0, 12.1, 1.5, -11, 0, 10.9, -1.4, 0.4999999});
  const std::string b = formatBrightnessRecord({-4.5, -0.002, -12.5, -1.5, 0.002, -11, -10.9, -1.4, 0.96});
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"the optics' layout", a + "\n" + b + "\n"},
      {"no line end at the end", a + "\n" + b},
      {"line ends with carriage returns", a + "\r\n" + b + "\r\n"},
      {"empty and blank lines between records", "\n" + a + "\n\n \t\n" + b + "\n"},
      {"a record over two lines", " 1 2 3 4\n 5 6 7 8 .5\n" + a + "\n"},
      {"numbers after the ninth are dropped", " 1 2 3 4 5 6 7 8 .5 9 x\n" + b + "\n"},
      {"commas between the numbers", " 1, 2,3 ,4 5 6 7 8 .5\n" + a + "\n"},
      {"a null value", " 1,,3 4 5 6 7 8 .5\n"},
      {"a slash ends the read", " 1 2 3 / 4 5\n" + a + "\n"},
      {"a quoted number", " '1' 2 3 4 5 6 7 8 .5\n"},
      {"a word in a record", " 1 2 3 4 five 6 7 8 .5\n"},
      {"a number that is not finite", " 1 2 3 4 1D999 6 7 8 .5\n"},
      {"NaN in a record", " 1 2 3 4 NaN 6 7 8 .5\n"},
      {"exponent letters and signs", " +1E1 -1d-1 1D+1 .5e0 5. -.5D0 0 -0 1\n"},
      {"a record cut short at the end", a + "\n 1 2 3"},
      {"text after the records", a + "\n THE END\n" + b + "\n"},
      {"a long number", " 1." + std::string(200, '1') + " 2 3 4 5 6 7 8 .5\n"},
  };
  for (const auto& c : cases) expectSameAsTheStreamRead(c.text, c.what);
}

}  // namespace
}  // namespace korv
