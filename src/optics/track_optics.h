// Light through the etched track: one vertical ray per wall cell, brightness to BE.DAT.
#pragma once

#include <memory>
#include <string>

#include "optics/brightness_records.h"
#include "track/wall_point_set.h"
#include "console/platform.h"

namespace korv {

// What the optics traced: the records written to BE.DAT and the sum of their brightness.
struct OpticsSummary {
  int records = 0;
  double brightnessSum = 0;
  std::shared_ptr<const WrittenBrightness> written;  // BE.DAT as written
  std::string overflowNotice;  // BE.DAT's fields that did not fit (see overflowNotice), or empty
};

// Traces the cells of `points` (P >= 2) and writes BE.DAT in the working folder, one record
// per traced cell in cell order. `cellCount` receives M = (L - 1) K.
OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount);

}  // namespace korv
