// A range table on any text: either 79 rows with rising energies, and a finite range at
// every energy up to the last row (or an overflow the range step reports), or a RunError.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fuzz_target.h"
#include "model/float_checks.h"
#include "model/run_error.h"
#include "track/range_table.h"

namespace korv::fuzz {
namespace {

// The range at `energy`, as the run takes it: an overflow ends the run with its message.
void checkRangeAt(const RangeTable& table, float energy) {
  clearFloatingPointFlags();
  float range = 0;
  try {
    range = rangeAtEnergy(table, energy);
    checkFloatingPoint("the range of the particle");
  } catch (const RunError&) {
    return;
  }
  if (!std::isfinite(range)) fail("a range that is not finite passed the floating-point check");
}

}  // namespace

void rangeTable(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("korv-fuzz-range-" + std::to_string(getpid()) + ".DAT");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  RangeTable table;
  try {
    loadRangeTable(file, table);
  } catch (const RunError&) {
    return;
  }
  for (int i = 1; i <= RangeTable::kRows; ++i) {
    if (!std::isfinite(table.tableEnergy[i]) || !std::isfinite(table.tableRange[i])) {
      fail("a table row is not finite");
    }
    if (!(table.tableEnergy[i] > table.tableEnergy[i - 1])) fail("the energies do not rise");
  }
  const auto& e = table.tableEnergy;
  constexpr int kLast = RangeTable::kRows;
  for (const float energy : {0.0f, e[1] / 2, e[1], (e[1] + e[2]) / 2, e[40], e[kLast - 1],
                             e[kLast] / 2 + e[kLast - 1] / 2, e[kLast]}) {
    checkRangeAt(table, energy);
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::rangeTable)
