// Light through the etched track: one vertical ray per wall cell, brightness to BE.DAT.
#pragma once

#include <filesystem>

#include "console/platform.h"
#include "io/output_file.h"
#include "optics/brightness_writer.h"
#include "track/wall_point_set.h"

namespace korv {

// Traces the cells of `points` (P >= 2) and writes BE.DAT's records to `brightnessFile`,
// one per traced cell in cell order, and closes it; the caller puts it in place (with the
// coordinate files, which belong with it). `cellCount` receives M = (L - 1) K.
OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount,
                         OutputFile& brightnessFile);
// The same with BE.DAT in the working folder (counted only when the run writes no files),
// put in place at the end.
OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount);
// BE.DAT of the working folder as the run's scope writes it.
std::filesystem::path brightnessFilePath(const Platform& platform);
OutputFile::Mode brightnessFileMode(const Platform& platform);

}  // namespace korv
