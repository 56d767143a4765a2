// The measurement CSV of invert and fit on any text: a RunError, or a table whose numbers
// are finite (and above 0 where asked) and whose rows have the header's width.
#include <cmath>
#include <optional>
#include <string>

#include "commands/measurement_csv.h"
#include "fuzz_target.h"
#include "model/run_error.h"

namespace korv::fuzz {

void measurementCsv(const std::uint8_t* data, std::size_t size) {
  std::optional<MeasurementTable> table;
  try {
    table.emplace(MeasurementTable::fromText("tracks.csv", textOf(data, size)));
  } catch (const RunError&) {
    return;
  }
  const MeasurementTable& t = *table;
  if (t.rows() == 0 || t.header().empty()) fail("a table without rows or columns was accepted");
  try {
    t.require({"major_axis_um"}, {"depth_um"});
  } catch (const RunError&) {
  }
  for (size_t r = 0; r < t.rows(); ++r) {
    if (t.fields(r).size() != t.header().size()) fail("a row does not have the header's width");
    for (const std::string& column : t.header()) {
      for (const bool positive : {false, true}) {
        try {
          const std::optional<double> v = t.number(r, column, false, positive);
          if (v && !std::isfinite(*v)) fail("a number that is not finite was handed on");
          if (v && positive && !(*v > 0)) fail("a number not above 0 passed as above 0");
        } catch (const RunError&) {
        }
      }
      (void)t.text(r, column);
    }
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::measurementCsv)
