// The range tables of alpha particles: choosing and loading a table, the range at an energy.
#pragma once

#include <filesystem>

#include "console/platform.h"
#include "track/track_formation.h"

namespace korv {

// The table file of the detector material: C or c (CR-39) Rang_cr_srim.DAT, M
// Rang_MF_srim.DAT. Throws RunError for any other letter.
const char* rangeTableName(char detector);

// The working folder's table when there is one (users may supply their own), else the
// shipped one in the data folder. Throws RunError naming the file and both folders when
// neither holds it. Nothing is created.
std::filesystem::path findRangeTable(const Platform& platform, char detector);
std::filesystem::path findRangeTable(const std::filesystem::path& workDir, const std::filesystem::path& dataDir,
                                     char detector);

// Reads exactly 79 rows (energy MeV, range um; one free-format read per row, the rest of a
// line ignored, later lines never read). A short file, a word for a number, or energies that
// do not increase from above 0 throw RunError naming the file and the row.
void loadRangeTable(const Platform& platform, char detector, RangeTable& table);
void loadRangeTable(const std::filesystem::path& file, RangeTable& table);

// The range [um] at `energy` [MeV], linear between the rows around it, from (0, 0) below
// row 1, in single precision. An energy above the last row throws RunError naming both
// energies: the table is not extrapolated.
float rangeAtEnergy(const RangeTable& table, float energy);

// " ALPHA PARTICLE RANGE IN DETECTOR IN MICROMETERS" with the range in F10.4.
void reportRange(Window& window, double particleRange);

}  // namespace korv
