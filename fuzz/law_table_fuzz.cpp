// A law table's CSV on any text: a RunError, or rows that rise strictly with every V at least
// 1, and a curve that stays between its rows' values and agrees with its reference form.
#include <algorithm>
#include <cmath>
#include <string>

#include "etch_model/law_table_curve.h"
#include "etch_model/law_table_file.h"
#include "fuzz_target.h"
#include "model/run_error.h"

namespace korv::fuzz {

void lawTable(const std::uint8_t* data, std::size_t size) {
  LawTablePointer table;
  try {
    table = lawTableFromText("law.csv", textOf(data, size));
  } catch (const RunError&) {
    return;
  }
  const LawTable& t = *table;
  if (t.residualRange.size() < 2 || t.residualRange.size() != t.ratio.size()) fail("a table of fewer than two rows");
  const float lowest = *std::min_element(t.ratio.begin(), t.ratio.end());
  const float highest = *std::max_element(t.ratio.begin(), t.ratio.end());
  for (size_t k = 0; k < t.ratio.size(); ++k) {
    if (!(t.ratio[k] >= 1) || !std::isfinite(t.ratio[k])) fail("a V below 1 or not finite was accepted");
    if (k > 0 && !(t.residualRange[k] > t.residualRange[k - 1])) fail("rows that do not rise were accepted");
  }
  const double first = t.residualRange.front(), last = t.residualRange.back();
  for (int i = -2; i <= 66; ++i) {
    const double y = first + (last - first) * i / 64.0;
    const double v = lawTableValue(t, y);
    if (!(v >= lowest && v <= highest)) fail("the curve left the range of its rows");
    if (v != lawTableValueReference(t, y)) fail("the fast form differs from the reference");
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::lawTable)
