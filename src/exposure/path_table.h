// The range of alpha particles along their way to the detector (air, absorber foils) and the
// energy left after a stretch of path: E(s) = R^-1(R(E0) - s), the continuous-slowing-down
// range taken straight.
#pragma once

#include <filesystem>
#include <vector>

namespace korv {

// A range table in double precision: rows of energy [MeV] and range, rising from (0, 0).
struct PathTable {
  std::vector<double> energy;  // [MeV], energy[0] = 0
  std::vector<double> range;   // in the table's length unit, range[0] = 0
  std::filesystem::path source;
};

// Reads the 79 rows of a range table file (energy [MeV], range [um], the detectors' layout)
// with the checks of a detector's table, ranges up to 10^7 um. Throws RunError naming the
// file and the row.
PathTable loadPathTable(const std::filesystem::path& file);

// The shipped air table (dataDir/Rang_air.DAT: dry air, 20 C, 101.325 kPa, range in um).
std::filesystem::path airTableFile(const std::filesystem::path& dataDir);

// The air table for temperature [C] and pressure [kPa], its ranges in cm: the range scales
// as 1/density, and the density of an ideal gas as P / T.
PathTable airAt(const PathTable& airAtNormal, double temperatureC, double pressureKPa);

// The range at `energy`, linear between rows; an energy above the last row throws RunError.
double rangeAt(const PathTable& table, double energy);

// The energy whose range is `range` (the inverse of rangeAt on the same rows); 0 for a range
// of 0 or below, the last energy for one beyond the table.
double energyAt(const PathTable& table, double range);

// The energy left after `path` (in the table's unit) from `energy`; 0 when the particle stops
// on the way.
double energyAfter(const PathTable& table, double energy, double path);

// The table's last energy [MeV].
inline double lastEnergy(const PathTable& table) { return table.energy.back(); }

}  // namespace korv
