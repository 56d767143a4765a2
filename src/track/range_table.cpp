// The range tables of alpha particles: choosing and loading a table, the range at an energy.
#include "track/range_table.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "io/file_checks.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kCr39Table = "Rang_cr_srim.DAT";
constexpr const char* kSecondMaterialTable = "Rang_MF_srim.DAT";
// Bounds of a table row. Alpha particles of 10 MeV, the end of the shipped tables, stop
// within 100 um of a plastic detector; 10^5 um (10 cm) is reached only near 500 MeV, and
// a longer range is taken for a table in other units or a slip of the exponent. The walks
// along the range (0.001 um steps of the etched length, 0.01 um of the start search) stay
// a few seconds long below it.
constexpr float kLongestRange = 1e5f;   // [um]
constexpr float kHighestEnergy = 1e3f;  // [MeV]

std::string rowText(const std::filesystem::path& file, int row) {
  return file.string() + ": row " + std::to_string(row) + ": ";
}

std::string previousRow(float value, int row, const char* unit) {
  return row == 0 ? std::string("0") : formatFree(value) + " " + unit + " of row " + std::to_string(row);
}

// The lookup stops at the first row at or above the energy and divides by the energy step
// below it, so the energies must rise from above 0; the ranges rise with them (a range that
// falls would give a shorter path for a faster particle, and one of 0 no path at all).
void checkRows(const std::filesystem::path& file, const RangeTable& table) {
  for (int i = 1; i <= RangeTable::kRows; ++i) {
    const float energy = table.tableEnergy[i];
    const float range = table.tableRange[i];
    if (!(energy > table.tableEnergy[i - 1])) {
      throw RunError(rowText(file, i) + "energy " + formatFree(energy) + " MeV is not above " +
                     previousRow(table.tableEnergy[i - 1], i - 1, "MeV") +
                     "; the energies of a range table must increase");
    }
    if (energy > kHighestEnergy) {
      throw RunError(rowText(file, i) + "energy " + formatFree(energy) + " MeV is above " +
                     std::to_string(static_cast<long>(kHighestEnergy)) + " MeV, beyond the energies of alpha particles a range table holds");
    }
    if (!(range > table.tableRange[i - 1])) {
      throw RunError(rowText(file, i) + "range " + formatFree(range) + " um is not above " +
                     previousRow(table.tableRange[i - 1], i - 1, "um") +
                     "; the ranges of a range table must increase with the energy");
    }
    if (range > kLongestRange) {
      throw RunError(rowText(file, i) + "range " + formatFree(range) + " um is above " +
                     std::to_string(static_cast<long>(kLongestRange)) + " um, longer than an alpha particle's range in a track detector");
    }
  }
}

// True when a regular file is at `path`, false when nothing is; anything else there (a FIFO,
// a device, a folder) is refused rather than passed over for the shipped table.
bool isFile(const std::filesystem::path& path) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return false;
  if (S_ISREG(found.st_mode)) return true;
  throw RunError(path.string() + ": the range table is " + fileKindName(found.st_mode) + ", not a regular file");
}

}  // namespace

const char* rangeTableName(char detector) {
  if (detector == 'C' || detector == 'c') return kCr39Table;
  if (detector == 'M') return kSecondMaterialTable;
  throw RunError(std::string("no range table for the detector letter '") + detector +
                 "' (C or c for CR-39, M for the second material)");
}

std::filesystem::path findRangeTable(const Platform& platform, char detector) {
  return findRangeTable(platform.workDir, platform.dataDir, detector);
}

std::filesystem::path findRangeTable(const std::filesystem::path& workDir, const std::filesystem::path& dataDir,
                                     char detector) {
  const char* name = rangeTableName(detector);
  const std::filesystem::path own = workDir / name;
  if (isFile(own)) return own;
  const std::filesystem::path shipped = dataDir / name;
  if (isFile(shipped)) return shipped;
  throw RunError(std::string("range table ") + name + " not found in the working folder " +
                 workDir.string() + " nor in the data folder " + dataDir.string());
}

void loadRangeTable(const Platform& platform, char detector, RangeTable& table) {
  loadRangeTable(findRangeTable(platform, detector), table);
}

void loadRangeTable(const std::filesystem::path& file, RangeTable& table) {
  std::optional<InputFile> in = InputFile::ifPresent(file);
  if (!in) throw RunError(file.string() + ": cannot open the range table");
  FreeFormatReader reader(in->stream(), file.string());
  table = RangeTable{};
  table.source = file;
  for (int i = 1; i <= RangeTable::kRows; ++i) {
    const std::string energyName = "energy of row " + std::to_string(i);
    const std::string rangeName = "range of row " + std::to_string(i);
    reader.read({field(table.tableEnergy[i], energyName), field(table.tableRange[i], rangeName)});
  }
  checkRows(file, table);
}

float rangeAtEnergy(const RangeTable& table, float energy) {
  const auto& e = table.tableEnergy;
  const auto& r = table.tableRange;
  if (energy > e[RangeTable::kRows]) {
    throw RunError("the energy " + formatFree(energy) + " MeV is above the largest energy " +
                   formatFree(e[RangeTable::kRows]) + " MeV of the range table " +
                   table.source.string());
  }
  int i = 1;
  while (e[i] < energy) ++i;
  // Single-precision arithmetic throughout, as the range is kept.
  return r[i - 1] + (r[i] - r[i - 1]) * (energy - e[i - 1]) / (e[i] - e[i - 1]);
}

void reportRange(Window& window, double particleRange) {
  window.writeLine("ALPHA PARTICLE RANGE IN DETECTOR IN MICROMETERS" +
                   formatFixed(particleRange, 10, 4));
}

}  // namespace korv
