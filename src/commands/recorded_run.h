// One scripted run that hands back its records as well as its results: what the files hold,
// in memory, for callers in the same process (the Python module).
#pragma once

#include <array>
#include <vector>

#include "appearance/appearance_image.h"
#include "commands/scripted_run.h"
#include "optics/brightness_file.h"
#include "picture/drawing.h"
#include "track/wall_point_set.h"

namespace korv {

struct RecordedRun {
  ScriptedRun run;
  std::vector<Point2> profile;          // the points of TRACK_COORDINATES.DAT [um]
  std::vector<Point2> outline;          // the points of Contour.dat [um]
  WallPointSet wallPoints;              // the points of 3_D.DAT [um]
  std::vector<BrightnessRecord> cells;  // the records of BE.DAT, as they read back
  double initialSurface = 0;            // height of the initial surface over the post-etched one [um]
  std::array<Point2, 2> path{};         // the particle's path in the profile's frame [um]
  AppearanceImage appearance;           // the cells seen from above
};

// Runs as runScripted does (files and pictures only as `settings` asks) and keeps the
// records of a developed track; the appearance image has `appearancePixels` along its
// longer side. Input errors throw RunError.
RecordedRun runRecorded(const RunAnswers& answers, const ScriptedSettings& settings, int appearancePixels);

// The same as `korvandelite run` leaves its folder (runIntoFolder), with the records kept.
RecordedRun runRecordedIntoFolder(const RunOptions& options, const CommandContext& context, int appearancePixels);

}  // namespace korv
