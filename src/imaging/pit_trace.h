// One etched pit as the microscope sees it: the program's own track formation, light
// tracing and appearance for one particle, kept as an opening outline and a map of the
// fraction of the light that the pit lets through.
#pragma once

#include <vector>

#include "inversion/forward_track.h"
#include "picture/drawing.h"

namespace korv {

// Pit frame [um]: x along the plane of incidence, positive towards the side the particle
// came from (it travels towards -x), y across it; the origin is the middle of the opening
// along x, as the appearance is drawn.
struct Pit {
  bool developed = false;
  float majorAxis = 0;  // [um], as `run` gives them
  float minorAxis = 0;
  float depth = 0;
  double arrivalX = 0;  // where the particle crossed the original surface (y = 0) [um]
  std::vector<Point2> opening;  // ring 1 of the wall points: the opening in the etched face, counter-clockwise
  // The appearance: texel (row, column) covers x from left + column * umPerTexel and y
  // from top - row * umPerTexel; 1 where no cell lies (the bare face).
  int width = 0;
  int height = 0;
  double umPerTexel = 0;
  double left = 0;
  double top = 0;
  std::vector<float> transmission;  // width * height, 0..1
  double reach = 0;  // largest distance of an opening point or a texel corner from the origin [um]

  // The transmitted fraction at (x, y) of the pit frame, interpolated between texel
  // centres (1 outside the texels).
  float transmissionAt(double x, double y) const;
};

// Track formation with `conditions` (its planes, points and fineness), the light traced
// through the wall cells and the cells drawn as the appearance is, `umPerTexel` apart.
// A track that does not develop gives developed = false; an input the track formation
// refuses throws its RunError.
Pit tracePit(const Conditions& conditions, float energy, double angleDeg, double umPerTexel);

}  // namespace korv
