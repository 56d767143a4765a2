// The range tables of alpha particles: choosing and loading a table, the range at an energy.
#include "track/range_table.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "io/file_checks.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr const char* kCr39Table = "Rang_cr_srim.DAT";
constexpr const char* kSecondMaterialTable = "Rang_MF_srim.DAT";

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
  const char* name = rangeTableName(detector);
  const std::filesystem::path own = platform.workDir / name;
  if (isFile(own)) return own;
  const std::filesystem::path shipped = platform.dataDir / name;
  if (isFile(shipped)) return shipped;
  throw RunError(std::string("range table ") + name + " not found in the working folder " +
                 platform.workDir.string() + " nor in the data folder " +
                 platform.dataDir.string());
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
  // The lookup stops at the first row at or above the energy and divides by the energy
  // step below it, so the energies must rise from above 0.
  for (int i = 1; i <= RangeTable::kRows; ++i) {
    const float below = table.tableEnergy[i - 1];
    if (!(table.tableEnergy[i] > below)) {
      throw RunError(file.string() + ": row " + std::to_string(i) + ": energy " +
                     formatFree(table.tableEnergy[i]) + " MeV is not above " +
                     (i == 1 ? std::string("0") : formatFree(below) + " MeV of row " +
                                                      std::to_string(i - 1)) +
                     "; the energies of a range table must increase");
    }
  }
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
