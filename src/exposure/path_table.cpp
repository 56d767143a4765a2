// The range of alpha particles along their way to the detector and the energy left after a path.
#include "exposure/path_table.h"

#include <algorithm>
#include <optional>
#include <string>

#include "io/free_format.h"
#include "io/input_file.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr int kRows = 79;                 // the rows of the program's range tables
constexpr double kLongestRange = 1e7;     // [um]: 10 m, beyond any alpha particle in air
constexpr double kHighestEnergy = 1e3;    // [MeV]
constexpr double kNormalTemperature = 20.0;     // [C] of the shipped air table
constexpr double kNormalPressure = 101.325;     // [kPa]
constexpr double kZeroCelsius = 273.15;         // [K]
constexpr double kCmPerUm = 1e-4;

std::string rowText(const std::filesystem::path& file, int row) {
  return file.string() + ": row " + std::to_string(row) + ": ";
}

}  // namespace

PathTable loadPathTable(const std::filesystem::path& file) {
  std::optional<InputFile> in = InputFile::ifPresent(file);
  if (!in) throw RunError(file.string() + ": cannot open the range table");
  FreeFormatReader reader(in->stream(), file.string());
  PathTable t{{0.0}, {0.0}, file};
  for (int i = 1; i <= kRows; ++i) {
    double e = 0, r = 0;
    const std::string energyName = "energy of row " + std::to_string(i);
    const std::string rangeName = "range of row " + std::to_string(i);
    reader.read({field(e, energyName), field(r, rangeName)});
    // The energies must rise from above 0 and the ranges with them, as in a detector's table.
    if (!(e > t.energy.back())) throw RunError(rowText(file, i) + "energy " + formatFree(e) + " MeV does not rise");
    if (e > kHighestEnergy) throw RunError(rowText(file, i) + "energy " + formatFree(e) + " MeV is above 1000 MeV");
    if (!(r > t.range.back())) throw RunError(rowText(file, i) + "range " + formatFree(r) + " um does not rise");
    if (r > kLongestRange) throw RunError(rowText(file, i) + "range " + formatFree(r) + " um is above 10^7 um");
    t.energy.push_back(e);
    t.range.push_back(r);
  }
  return t;
}

std::filesystem::path airTableFile(const std::filesystem::path& dataDir) { return dataDir / "Rang_air.DAT"; }

PathTable airAt(const PathTable& normal, double temperatureC, double pressureKPa) {
  // density / normal density = (T0 / T) (P / P0); the range scales as its inverse.
  const double densityRatio =
      (kNormalTemperature + kZeroCelsius) / (temperatureC + kZeroCelsius) * (pressureKPa / kNormalPressure);
  PathTable t = normal;
  for (double& r : t.range) r = r * kCmPerUm / densityRatio;
  return t;
}

double rangeAt(const PathTable& t, double energy) {
  if (energy > t.energy.back()) {
    throw RunError("the energy " + formatFree(energy) + " MeV is above the largest energy " +
                   formatFree(t.energy.back()) + " MeV of the range table " + t.source.string());
  }
  if (energy <= 0) return 0;
  const size_t i = static_cast<size_t>(std::lower_bound(t.energy.begin(), t.energy.end(), energy) - t.energy.begin());
  return t.range[i - 1] + (t.range[i] - t.range[i - 1]) * (energy - t.energy[i - 1]) / (t.energy[i] - t.energy[i - 1]);
}

double energyAt(const PathTable& t, double range) {
  if (range <= 0) return 0;
  if (range >= t.range.back()) return t.energy.back();
  const size_t i = static_cast<size_t>(std::lower_bound(t.range.begin(), t.range.end(), range) - t.range.begin());
  return t.energy[i - 1] + (t.energy[i] - t.energy[i - 1]) * (range - t.range[i - 1]) / (t.range[i] - t.range[i - 1]);
}

double energyAfter(const PathTable& t, double energy, double path) {
  const double left = rangeAt(t, energy) - path;
  return left > 0 ? energyAt(t, left) : 0;
}

}  // namespace korv
