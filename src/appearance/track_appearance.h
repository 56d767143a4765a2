// The track seen from above: BE.DAT drawn as grey cells on a white ground.
#pragma once

#include <vector>

#include "console/platform.h"
#include "optics/brightness_records.h"

namespace korv {

// Reads BE.DAT from the working folder and draws its cells; `cellCount` receives the number
// of records found. `plotScale` [um] sets the world window (-2L, -1.5L) to (2L, 1.5L).
// `writtenRecords` is the number of records the optics wrote in this run (-1: not known).
// A file the optics left without records shows the white ground only; one that had records
// and is now missing or shorter throws RunError naming BE.DAT. `written`, when given, is
// what the optics wrote: a file that still holds exactly that text gives its records
// without a read.
void drawAppearance(Platform& platform, int& cellCount, int pointsPerIntersection, float plotScale,
               int writtenRecords = -1, const WrittenBrightness* written = nullptr);

// One cell of BE.DAT in the grey of its brightness, filled and outlined, moved by -centre
// along x.
void drawBrightnessCell(Window& window, const BrightnessRecord& record, float centre);

// The middle of the opening along x: halfway between records 1 and P (at least P records).
float openingCentre(const std::vector<BrightnessRecord>& records, int pointsPerIntersection);

// Makes the grey of brightness level `level` the drawing colour: 1..256 give grey level-1,
// 0 gives grey 29, any other level leaves the colour unchanged.
void greyLevel(Window& window, int level);

}  // namespace korv
