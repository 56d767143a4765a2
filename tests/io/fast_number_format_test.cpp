// The number layouts against printf, character for character, on edge and random values.
#include "io/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korv {
namespace {

// Fw.d and Dw.d built on printf's %.*f and %.*e, the way the layouts were first written.
std::string printed(const char* format, int precision, double value) {
  // The longest text asked for is the largest double with a minus, 309 integer digits, the point
  // and 10 decimals: 321 characters, so n is the number really written.
  std::vector<char> buffer(2048);
  const int n = std::snprintf(buffer.data(), buffer.size(), format, precision, value);
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Right-justifies in width columns; a text too wide becomes all stars, so "-.50" in 3 columns is
// "***", and a width of 0 returns the text unpadded.
std::string fit(const std::string& text, int width) {
  if (width <= 0) return text;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

std::string referenceFixed(double value, int width, int decimals) {
  std::string text = printed("%.*f", decimals, value);
  // A negative value that rounds to zero loses its minus: -0.000004 with 4 decimals prints as
  // "-0.0000" and ends as ".0000".
  if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
  const std::size_t start = text[0] == '-' ? 1 : 0;
  // With no decimals printf leaves out the point, so it is added, and the zero before it stays:
  // 0.0 gives "0.", where the other branch turns "-0.5000" into "-.5000".
  if (decimals == 0) {
    text += '.';
  } else if (text.compare(start, 2, "0.") == 0) {
    text.erase(start, 1);
  }
  return fit(text, width);
}

// digits must be at least 1. The mantissa starts after the point, so the exponent is one above
// printf's: 12.5 with 4 digits prints as "1.250e+01" and becomes ".1250D+02".
std::string referenceExponent(double value, int width, int digits) {
  std::string mantissa;
  int exponent = 0;
  // Zero goes round printf because the added 1 would give D+01 instead of D+00.
  if (value != 0) {
    const std::string e = printed("%.*e", digits - 1, value);
    const std::size_t ePos = e.find('e');
    for (std::size_t i = 0; i < ePos; ++i) {
      if (e[i] >= '0' && e[i] <= '9') mantissa += e[i];
    }
    exponent = std::atoi(e.c_str() + ePos + 1) + 1;
  } else {
    mantissa.assign(static_cast<std::size_t>(digits), '0');
  }
  std::string text = value < 0 ? "-." : ".";
  text += mantissa;
  char tail[16];
  const int magnitude = std::abs(exponent);
  // A third exponent digit takes the place of the D: 9.99951e98 rounds up to 1.000e+99 with 4
  // digits and ends in "+100", but with 5 digits it ends in "D+99".
  if (magnitude <= 99) {
    std::snprintf(tail, sizeof tail, "D%c%02d", exponent < 0 ? '-' : '+', magnitude);
  } else {
    std::snprintf(tail, sizeof tail, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  }
  return fit(text + tail, width);
}

struct Layout {
  int width;
  int places;  // decimals of Fw.d, digits of Dw.d
};
// The layouts of the program's files and some narrower and wider ones.
constexpr Layout kLayouts[] = {{12, 4}, {8, 5}, {13, 7}, {12, 6}, {5, 2}, {3, 1}, {20, 10}, {6, 0}, {0, 3}};

void expectSame(double v) {
  for (const Layout& l : kLayouts) {
    // ASSERT_EQ leaves only this function: a mismatch skips the remaining layouts of v, and the
    // caller goes on with its next value.
    ASSERT_EQ(referenceFixed(v, l.width, l.places), formatFixed(v, l.width, l.places))
        << "F" << l.width << "." << l.places << " of " << v;
    if (l.places >= 1) {
      ASSERT_EQ(referenceExponent(v, l.width, l.places), formatExponent(v, l.width, l.places))
          << "D" << l.width << "." << l.places << " of " << v;
    }
  }
}

TEST(FastNumberFormat, EdgeValues) {
  // 0.125 is exact in binary and a true tie at two decimals, while 2.675 is stored slightly below
  // its decimal and rounds down.
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 0.125, 0.375, 2.5, 0.00005, 0.000005, -0.000004,
                          0.999995, 9.99995, 9.99996, 99999.5, 0.99999, -0.99999, 1e-300,
                          -1e-300, 1e300, 5e-324, std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::min(), 1.0, 10.0, 100.0, 1e99, 9.9995e98,
                          9.99951e98, 1e-99, 1e-100, 123456789.0, 0.96, 12.5, -4.5, 0.002,
                          1.00005, 1.000050000001, 0.15, 0.25, 0.35, 1e21, 1e22, -1e22, 4.35,
                          0.045, 2.675, 1.005};
  for (double v : edges) {
    expectSame(v);
    expectSame(-v);
  }
}

TEST(FastNumberFormat, HalfwayCasesOfEveryDigitCount) {
  // k / 2^m has an exact decimal expansion: the rounding of its last digit is a true tie.
  for (int m = 1; m <= 20; ++m) {
    for (int k = 1; k < 200; k += 2) expectSame(std::ldexp(k, -m));
  }
  // Values that round up to the next power of ten.
  for (int p = -12; p <= 12; ++p) {
    // At p = 0, 0.999995 with 4 digits carries into a new leading digit and gives ".1000D+01".
    for (double nines : {0.99995, 0.999995, 0.9999995, 0.99999995}) expectSame(nines * std::pow(10.0, p));
  }
}

TEST(FastNumberFormat, RandomValues) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int n = 0; n < 20000; ++n) {
    expectSame(mantissa(random) * std::pow(10.0, exponent(random)));
    double v;
    const std::uint64_t b = bits(random);
    std::memcpy(&v, &b, sizeof v);
    // Random bits also form infinities and NaNs; referenceExponent needs the 'e' that printf
    // writes only for finite values.
    if (std::isfinite(v)) expectSame(v);
  }
}

// The field of -v made from the field of v is the layout of -v, wherever it can be made.
void expectNegatedSame(double v) {
  for (const Layout& l : kLayouts) {
    if (l.width <= 0) continue;
    const std::string fixed = formatFixed(v, l.width, l.places);
    if (const auto negated = negatedField(fixed)) {
      ASSERT_EQ(formatFixed(-v, l.width, l.places), *negated) << "F" << l.width << "." << l.places << " of " << v;
    } else {
      // Only a starred field may refuse, its digits being gone. 12345.678 fills F13.7 exactly, so
      // its negation must come back as 13 stars rather than as no answer.
      ASSERT_NE(fixed.find('*'), std::string::npos) << "F" << l.width << "." << l.places << " of " << v;
    }
    if (l.places >= 1) {
      const std::string exponent = formatExponent(v, l.width, l.places);
      if (const auto negated = negatedField(exponent)) {
        ASSERT_EQ(formatExponent(-v, l.width, l.places), *negated) << "D" << l.width << "." << l.places << " of " << v;
      }
    }
  }
}

TEST(FastNumberFormat, NegatedFields) {
  const double edges[] = {0.0, -0.0, 0.5, 0.00000004, 0.00000005, 0.00000006, 1e-300, 99999.5, 9.99995,
                          1234.5678901, 12345.678, 123456.7, 1e99, 1e100, 9.99995e99, 0.96, 5e-324};
  for (double v : edges) {
    expectNegatedSame(v);
    expectNegatedSame(-v);
  }
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-9, 6);
  for (int n = 0; n < 20000; ++n) expectNegatedSame(mantissa(random) * std::pow(10.0, exponent(random)));
}

}  // namespace
}  // namespace korv
