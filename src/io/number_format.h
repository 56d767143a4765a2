// Number layouts of the console and the files: fixed fields (Fw.d, Dw.d, Iw) and free format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korv {

// Fw.d: `value` rounded to `decimals` places, right-aligned in `width` characters.
// A magnitude below 1 has no zero before the decimal point (.5000, -.2500); a value that
// rounds to zero carries no minus sign; a value that does not fit gives `width` asterisks.
std::string formatFixed(double value, int width, int decimals);

// Dw.d: exponent form 0.dddd times ten to the exponent, written without the zero, with
// the letter D and a signed two-digit exponent (12.5 in D12.4 is "   .1250D+02"); zero is
// ".0000D+00". An exponent beyond +-99 drops the D and takes three digits. Asterisks
// when it does not fit.
std::string formatExponent(double value, int width, int digits);

// The same layouts appended to `out`, for records built field by field without a string
// per field.
void appendFixed(std::string& out, double value, int width, int decimals);
void appendExponent(std::string& out, double value, int width, int digits);

// The Fw.d or Dw.d field of -v made from the field of v (width > 0, as formatFixed and
// formatExponent give it): the sign goes in just before the number or out, a field that
// shows zero stays as it is, a positive number that fills the field becomes asterisks.
// Empty for a field of asterisks, which does not tell what -v gives.
std::optional<std::string> negatedField(std::string_view field);

// Iw: an integer right-aligned in `width` characters, asterisks when it does not fit.
std::string formatInteger(long long value, int width);

// Free format: the shortest text that reads back to the same value in its precision.
std::string formatFree(float value);
std::string formatFree(double value);
std::string formatFree(long long value);
inline std::string formatFree(int value) { return formatFree(static_cast<long long>(value)); }

// The value with `decimals` decimals (0 to 15) nearest to `value` when `value` lies within a
// millionth of a step of it, as sums of steps do (0.1 + 0.2 gives 0.3); else `value`. So a
// grid value reads as a person would write it and a value off the grid keeps its digits.
double snappedToDecimals(double value, int decimals);

// The decimals a number's text shows: "0.25" 2, "5" 0, "1e-3" 3, "2.5E1" 0.
int decimalsOf(std::string_view text);

// One free-format write: text items are appended as they are; a number is appended after
// one separating blank unless the line so far is empty or already ends in a blank. The
// line does not hold the control blank that begins every written line: the console does
// not show it and OutputFile::writeFreeRecord adds it to file records.
class FreeLine {
 public:
  FreeLine& operator<<(std::string_view text);
  FreeLine& operator<<(const char* text) { return *this << std::string_view(text); }
  FreeLine& operator<<(float value) { return number(formatFree(value)); }
  FreeLine& operator<<(double value) { return number(formatFree(value)); }
  FreeLine& operator<<(int value) { return number(formatFree(value)); }
  FreeLine& operator<<(long long value) { return number(formatFree(value)); }
  const std::string& str() const { return text_; }

 private:
  FreeLine& number(const std::string& digits);
  std::string text_;
};

}  // namespace korv
