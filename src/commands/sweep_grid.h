// The grids of a parameter sweep: start:stop:step or a comma list.
#pragma once

#include <string>
#include <vector>

namespace korv {

// One swept quantity: its option name and the values, as texts to answer with.
struct SweepAxis {
  std::string option;               // --energy, --time, --vb or --angle
  std::vector<std::string> values;  // in sweep order
};

// "start:stop:step" gives start, start + step, ... up to stop (stop included when the
// steps reach it within a millionth of a step), each written as the shortest decimal of
// start + i * step rounded to the decimals of start and step (0.1:1:0.1 gives 0.3, not
// 0.30000000000000004); "a,b,c" gives the list as written. Throws
// RunError for a value that is not a number, a step of 0 or below, stop before start, or
// more than a million values.
SweepAxis parseSweepAxis(const std::string& option, const std::string& text);

}  // namespace korv
