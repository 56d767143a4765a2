// The run's geometry as CSV tables for spreadsheets and pandas, beside the fixed-layout files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/scripted_run.h"

namespace korv {

// Writes profile.csv, outline.csv, wall_points.csv and cells.csv into `dir` from the
// run's fixed-layout files (TRACK_COORDINATES.DAT, Contour.dat, 3_D.DAT, BE.DAT), each
// with a header row and plain numbers; nothing when no track developed. Throws RunError
// naming a file that cannot be read or written.
void writeTrackTables(const ScriptedRun& run, const std::filesystem::path& dir);

// The tables writeTrackTables left in `dir`.
std::vector<std::string> trackTablesWritten(const ScriptedRun& run, const std::filesystem::path& dir);

}  // namespace korv
