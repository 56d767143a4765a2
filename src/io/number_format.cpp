// Fixed-layout (Fw.d, Dw.d, Iw) and free-format number texts.
#include "io/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "model/run_error.h"

namespace korv {
namespace {

// A non-number reaching output is a fault upstream; it must never be written.
void requireFinite(double value, const char* layout) {
  if (!std::isfinite(value)) {
    throw RunError(std::string("internal error: a non-finite value reached ") + layout +
                   " output");
  }
}

// Appends the text right-aligned in `width` characters, or `width` asterisks when it does
// not fit.
void appendField(std::string& out, std::string_view text, int width) {
  if (width <= 0) {
    out += text;
    return;
  }
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) {
    out.append(w, '*');
    return;
  }
  out.append(w - text.size(), ' ');
  out += text;
}

std::string fitField(std::string_view text, int width) {
  std::string field;
  appendField(field, text, width);
  return field;
}

bool allZeroDigits(std::string_view text) {
  for (const char c : text) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// The digits printf's %.*f or %.*e would give: std::to_chars with a precision rounds the
// exact binary value correctly, ties to even, as glibc's printf does, without the stream
// and locale machinery of a printf call.
constexpr std::size_t kNumberBuffer = 400;  // the longest %.*f of a double with 40 decimals

// Empty when the text would not fit in the buffer.
std::string_view printedFixed(char (&buffer)[kNumberBuffer], double value, int decimals) {
  const auto r = std::to_chars(buffer, buffer + kNumberBuffer, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc{}) return {};
  return {buffer, static_cast<std::size_t>(r.ptr - buffer)};
}

std::string_view printedScientific(char (&buffer)[kNumberBuffer], double value, int decimals) {
  const auto r = std::to_chars(buffer, buffer + kNumberBuffer, value, std::chars_format::scientific, decimals);
  if (r.ec != std::errc{}) {
    throw RunError("internal error: a number too long for exponent output");
  }
  return {buffer, static_cast<std::size_t>(r.ptr - buffer)};
}

template <typename T>
std::string shortest(T value) {
  requireFinite(static_cast<double>(value), "free-format");
  if (value == 0) return "0";  // no "-0"
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

void appendFixed(std::string& out, double value, int width, int decimals) {
  requireFinite(value, "fixed-layout");
  if (decimals < 0) decimals = 0;
  char buffer[kNumberBuffer];
  std::string_view text = printedFixed(buffer, value, decimals);
  if (text.empty()) {
    // Longer than any field: asterisks in a field, an error where the width is free.
    if (width > 0) {
      out.append(static_cast<std::size_t>(width), '*');
      return;
    }
    throw RunError("internal error: a number too long for fixed-layout output");
  }
  if (text[0] == '-' && allZeroDigits(text)) text.remove_prefix(1);
  const bool negative = text[0] == '-';
  const std::size_t digitsStart = negative ? 1 : 0;
  char digitsOut[kNumberBuffer + 2];
  std::size_t n = 0;
  if (negative) digitsOut[n++] = '-';
  std::string_view digits = text.substr(digitsStart);
  if (decimals > 0 && digits.substr(0, 2) == "0.") digits.remove_prefix(1);
  digits.copy(digitsOut + n, digits.size());
  n += digits.size();
  if (decimals == 0) digitsOut[n++] = '.';  // Fw.0 still writes its decimal point
  appendField(out, {digitsOut, n}, width);
}

std::string formatFixed(double value, int width, int decimals) {
  std::string field;
  appendFixed(field, value, width, decimals);
  return field;
}

void appendExponent(std::string& field, double value, int width, int digits) {
  requireFinite(value, "exponent");
  if (digits < 1) digits = 1;
  char out[kNumberBuffer + 16];
  std::size_t n = 0;
  if (value < 0) out[n++] = '-';
  out[n++] = '.';
  int exponent = 0;
  if (value != 0) {
    // %e gives d.ddd; the layout wants .dddd, one power of ten higher. The rounding has
    // already carried 9.99996 into 1.000e+01.
    char buffer[kNumberBuffer];
    const std::string_view e = printedScientific(buffer, value, digits - 1);
    const std::size_t ePos = e.find('e');
    for (std::size_t i = 0; i < ePos; ++i) {
      if (e[i] >= '0' && e[i] <= '9') out[n++] = e[i];
    }
    int magnitude = 0;
    for (std::size_t i = ePos + 2; i < e.size(); ++i) magnitude = magnitude * 10 + (e[i] - '0');
    exponent = (e[ePos + 1] == '-' ? -magnitude : magnitude) + 1;
  } else {
    for (int i = 0; i < digits; ++i) out[n++] = '0';
  }
  const int magnitude = std::abs(exponent);
  if (magnitude <= 99) out[n++] = 'D';
  out[n++] = exponent < 0 ? '-' : '+';
  if (magnitude > 99) out[n++] = static_cast<char>('0' + magnitude / 100 % 10);
  out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  out[n++] = static_cast<char>('0' + magnitude % 10);
  appendField(field, {out, n}, width);
}

std::string formatExponent(double value, int width, int digits) {
  std::string field;
  appendExponent(field, value, width, digits);
  return field;
}

// The rounding of -v is the rounding of v, sign apart, in both layouts.
std::optional<std::string> negatedField(std::string_view field) {
  if (field.find('*') != std::string_view::npos) return std::nullopt;
  std::string negated(field);
  const std::size_t first = negated.find_first_not_of(' ');
  if (first == std::string::npos || allZeroDigits(field)) return negated;
  if (negated[first] == '-') {
    negated[first] = ' ';
  } else if (first == 0) {
    negated.assign(negated.size(), '*');
  } else {
    negated[first - 1] = '-';
  }
  return negated;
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

FreeLine& FreeLine::number(const std::string& digits) {
  if (!text_.empty() && text_.back() != ' ') text_ += ' ';
  text_ += digits;
  return *this;
}

double snappedToDecimals(double value, int decimals) {
  // A power of ten up to 1e15 is exact in double, and so is the rounded integer below it:
  // the quotient is the double nearest to the decimal.
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(value * scale);
  if (!(std::abs(scaled) < 1e15)) return value;
  const double onGrid = scaled / scale;
  return std::abs(onGrid - value) <= 1e-6 / scale ? onGrid : value;
}

int decimalsOf(std::string_view text) {
  const size_t exponentAt = text.find_first_of("eEdD");
  const std::string_view mantissa = text.substr(0, exponentAt);
  const size_t point = mantissa.find('.');
  int decimals = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  if (exponentAt != std::string_view::npos) {
    int exponent = 0;
    const std::string_view digits = text.substr(exponentAt + 1);
    std::from_chars(digits.data() + (digits.starts_with('+') ? 1 : 0), digits.data() + digits.size(), exponent);
    decimals -= exponent;
  }
  return std::clamp(decimals, 0, 15);
}

}  // namespace korv
