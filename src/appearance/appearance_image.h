// The track seen from above as a grey image of its own, without the window around it.
#pragma once

#include <cstdint>
#include <vector>

#include "optics/brightness_file.h"

namespace korv {

// Grey levels 0..255, row 0 at the top; pixel (row, column) covers x from
// left + column * umPerPixel and y from top - row * umPerPixel, one umPerPixel square.
// x is measured from the middle of the opening (as the appearance is drawn), y across the
// plane of incidence [um].
struct AppearanceImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;  // width * height
  double umPerPixel = 0;
  double left = 0;  // [um]
  double top = 0;   // [um]
};

// The cells of BE.DAT drawn as drawAppearance draws them (each in the grey of its
// brightness, on white), over their bounding box with a margin, `longSidePx` pixels along
// the longer side. Empty when there are fewer than `pointsPerIntersection` records.
AppearanceImage appearanceImage(const std::vector<BrightnessRecord>& records, int pointsPerIntersection,
                                int longSidePx);

}  // namespace korv
