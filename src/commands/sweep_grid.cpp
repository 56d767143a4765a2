// The grids of a parameter sweep: start:stop:step or a comma list.
#include "commands/sweep_grid.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "io/free_format.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr double kMaxValues = 1e6;

double number(const std::string& option, const std::string& text) {
  double value = 0;
  if (!parseFreeNumber(text, value)) throw RunError(option + ": \"" + text + "\" is not a number");
  return value;
}

// std::getline gives no part after a trailing separator, so the last test adds it: "1,2," gives
// "1", "2" and "", and the empty item meets number() like the others.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The count comes from one division: 0:0.3:0.1 divides to 2.9999999999999996, which the millionth
// lifts past 3, so there are four values, 0 to 0.3.
std::vector<std::string> range(const std::string& option, const std::vector<std::string>& parts) {
  const double start = number(option, parts[0]);
  const double stop = number(option, parts[1]);
  const double step = number(option, parts[2]);
  // Negated so that a NaN step is refused too.
  if (!(step > 0)) throw RunError(option + ": the step must be above 0, not " + parts[2]);
  if (stop < start) throw RunError(option + ": stop " + parts[1] + " lies before start " + parts[0]);
  // A millionth of a step absorbs the rounding of (stop - start) / step.
  const double count = std::floor((stop - start) / step + 1e-6) + 1;
  // Must come before the cast to long below, which is undefined for a double beyond the range of
  // long.
  if (count > kMaxValues) throw RunError(option + ": more than a million values");
  // start + i * step as a person writes it: rounded to the decimals of the start and step.
  const int decimals = std::max(decimalsOf(parts[0]), decimalsOf(parts[2]));
  std::vector<std::string> values;
  for (long i = 0; i < static_cast<long>(count); ++i) {
    // Computed from the index, so rounding errors do not add up along the axis.
    values.push_back(formatFree(snappedToDecimals(start + static_cast<double>(i) * step, decimals)));
  }
  return values;
}

}  // namespace

// Two colons make a range, none a list; empty text splits into no parts and ends in the "neither"
// error.
SweepAxis parseSweepAxis(const std::string& option, const std::string& text) {
  SweepAxis axis{option, {}};
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() == 3) {
    axis.values = range(option, parts);
  } else if (parts.size() == 1) {
    for (const std::string& item : split(text, ',')) {
      // Called only for its throw: the item is kept as typed, so 1.50 stays 1.50.
      number(option, item);
      axis.values.push_back(item);
    }
  } else {
    throw RunError(option + ": \"" + text + "\" is neither start:stop:step nor a comma list");
  }
  if (axis.values.empty()) throw RunError(option + ": no values");
  return axis;
}

}  // namespace korv
