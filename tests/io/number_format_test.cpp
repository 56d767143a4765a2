// Fixed layouts (Fw.d, Dw.d, Iw), free-format numbers and the free-format line.
#include "io/number_format.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "io/free_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

// The layouts the program's files and console lines are written in.
const FixedCase kFixed[] = {
    {25.5, 10, 4, "   25.5000"},
    {0.5, 10, 4, "     .5000"},
    {-0.25, 12, 7, "   -.2500000"},
    {-0.00000001, 12, 7, "    .0000000"},  // rounds to zero: no minus sign
    {0.0, 10, 4, "     .0000"},
    {-0.0, 10, 4, "     .0000"},
    {123456.0, 12, 7, "************"},
    {-1.5, 4, 2, "****"},
    {-1.5, 5, 2, "-1.50"},
    {0.99996, 7, 4, " 1.0000"},  // rounding carries into the units
    {1234.5678, 9, 4, "1234.5678"},
    {12.0, 5, 0, "  12."},
};

TEST(FormatFixed, LayoutTable) {
  for (const FixedCase& c : kFixed) {
    EXPECT_EQ(formatFixed(c.value, c.width, c.decimals), c.text)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
}

const FixedCase kExponent[] = {
    {12.5, 12, 4, "   .1250D+02"},
    {-4.5, 12, 4, "  -.4500D+01"},
    {0.002, 12, 4, "   .2000D-02"},
    {0.0, 12, 4, "   .0000D+00"},
    {9.99996, 12, 4, "   .1000D+02"},  // the carry moves the exponent
    {0.1, 12, 4, "   .1000D+00"},
    {1.234e99, 12, 4, "   .1234+100"},
    {-1.234e-101, 12, 4, "  -.1234-100"},
    {1.0e-5, 12, 4, "   .1000D-04"},
    {-12.5, 8, 4, "********"},
};

TEST(FormatExponent, LayoutTable) {
  for (const FixedCase& c : kExponent) {
    EXPECT_EQ(formatExponent(c.value, c.width, c.decimals), c.text)
        << c.value << " in D" << c.width << "." << c.decimals;
  }
}

TEST(FormatInteger, RightAlignedOrAsterisks) {
  EXPECT_EQ(formatInteger(12, 3), " 12");
  EXPECT_EQ(formatInteger(1000, 3), "***");
  EXPECT_EQ(formatInteger(-99, 3), "-99");
  EXPECT_EQ(formatInteger(-100, 3), "***");
  EXPECT_EQ(formatInteger(0, 5), "    0");
}

TEST(NumberFormat, NonFiniteValuesAreNeverWritten) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (const double v : values) {
    EXPECT_THROW(formatFixed(v, 12, 4), RunError);
    EXPECT_THROW(formatExponent(v, 12, 4), RunError);
    EXPECT_THROW(formatFree(v), RunError);
    EXPECT_THROW(formatFree(static_cast<float>(v)), RunError);
  }
}

TEST(FormatFree, ShortestTextReadsBackExactly) {
  const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 6.02214076e23, 1e308, 5.0, 4.9e-324};
  for (const double v : doubles) {
    double back = 0;
    ASSERT_TRUE(parseFreeNumber(formatFree(v), back)) << formatFree(v);
    EXPECT_EQ(back, v) << formatFree(v);
  }
  const float floats[] = {0.1f, 1.0f / 3.0f, 3.4e38f, 1.17549435e-38f, 12.345f};
  for (const float v : floats) {
    // A float's text is the shortest for the float, not for its widened double.
    EXPECT_EQ(static_cast<float>(std::stod(formatFree(v))), v) << formatFree(v);
  }
  EXPECT_EQ(formatFree(0.1f), "0.1");
  EXPECT_EQ(formatFree(5.0), "5");
  EXPECT_EQ(formatFree(-0.0), "0");
  EXPECT_EQ(formatFree(-42), "-42");
}

TEST(FreeLine, OneBlankBeforeNumbersOnly) {
  EXPECT_EQ((FreeLine() << "TRACK DEPTH (um) " << 12.5).str(), "TRACK DEPTH (um) 12.5");
  EXPECT_EQ((FreeLine() << "MAJOR AXIS" << 3.5f).str(), "MAJOR AXIS 3.5");
  EXPECT_EQ((FreeLine() << 1 << 2 << "x" << "y").str(), "1 2xy");
  EXPECT_EQ((FreeLine() << 7LL).str(), "7");
  EXPECT_EQ(FreeLine().str(), "");
}

}  // namespace
}  // namespace korv
