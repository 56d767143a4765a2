// Fixed-layout (Fw.d, Dw.d, Iw) and free-format number texts.
#include "window/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window/run_error.h"

namespace korv {
namespace {

// A non-number reaching output is a fault upstream; it must never be written.
void requireFinite(double value, const char* layout) {
  if (!std::isfinite(value)) {
    throw RunError(std::string("internal error: a non-finite value reached ") + layout +
                   " output");
  }
}

// Right-justifies the text in width columns. A width of 0 or less returns it as it is, and a text
// that is too long becomes asterisks: 12345 in width 4 gives ****.
std::string fitField(const std::string& text, int width) {
  if (width <= 0) return text;
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

bool allZeroDigits(const std::string& text) {
  for (const char c : text) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

std::string printed(const char* format, int precision, double value) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, precision, value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// to_chars gives the fewest digits that read back as the same T, so float must not be widened
// first: 0.1f prints as 0.1, but as a double it would print 0.10000000149011612.
template <typename T>
std::string shortest(T value) {
  requireFinite(static_cast<double>(value), "free-format");
  if (value == 0) return "0";  // no "-0"
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string formatFixed(double value, int width, int decimals) {
  requireFinite(value, "fixed-layout");
  if (decimals < 0) decimals = 0;
  std::string text = printed("%.*f", decimals, value);
  // Rounding can leave a sign on nothing: -0.004 with two decimals prints as -0.00 and becomes
  // 0.00 here.
  if (text[0] == '-' && allZeroDigits(text)) text.erase(0, 1);
  const bool negative = text[0] == '-';
  const std::size_t digitsStart = negative ? 1 : 0;
  if (decimals == 0) {
    text += '.';  // Fw.0 still writes its decimal point
  } else if (text.compare(digitsStart, 2, "0.") == 0) {
    // 0.50 becomes .50 and -0.50 becomes -.50. With no decimals the branch above keeps the zero,
    // so 0 gives "0." and not a bare point.
    text.erase(digitsStart, 1);
  }
  return fitField(text, width);
}

std::string formatExponent(double value, int width, int digits) {
  requireFinite(value, "exponent");
  if (digits < 1) digits = 1;
  std::string mantissa;
  int exponent = 0;
  if (value != 0) {
    // %e gives d.ddd; the layout wants .dddd, one power of ten higher. printf has already
    // carried a rounding such as 9.99996 into 1.000e+01.
    const std::string e = printed("%.*e", digits - 1, value);
    const std::size_t ePos = e.find('e');
    // Collects the digits and skips the sign and the point: 1250 with three digits prints as
    // 1.25e+03, giving mantissa 125 and exponent 4, hence .125D+04.
    for (std::size_t i = 0; i < ePos; ++i) {
      if (e[i] >= '0' && e[i] <= '9') mantissa += e[i];
    }
    exponent = std::atoi(e.c_str() + ePos + 1) + 1;
  } else {
    mantissa.assign(static_cast<std::size_t>(digits), '0');
  }
  std::string text = value < 0 ? "-." : ".";
  text += mantissa;
  const char sign = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  char tail[16];
  // The tail stays four characters wide: a three-digit exponent takes the place of the D, as in
  // D+99 and then +100.
  if (magnitude <= 99) {
    std::snprintf(tail, sizeof tail, "D%c%02d", sign, magnitude);
  } else {
    std::snprintf(tail, sizeof tail, "%c%03d", sign, magnitude);
  }
  text += tail;
  return fitField(text, width);
}

std::string formatInteger(long long value, int width) {
  return fitField(std::to_string(value), width);
}

std::string formatFree(float value) { return shortest(value); }
std::string formatFree(double value) { return shortest(value); }
std::string formatFree(long long value) { return std::to_string(value); }

FreeLine& FreeLine::operator<<(std::string_view text) {
  text_ += text;
  return *this;
}

// Puts one space before the number unless the line is empty or already ends in one; operator<<
// adds its text with no space.
FreeLine& FreeLine::number(const std::string& digits) {
  if (!text_.empty() && text_.back() != ' ') text_ += ' ';
  text_ += digits;
  return *this;
}

}  // namespace korv
