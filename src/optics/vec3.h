// A point [um] or a direction (dimensionless) of the track optics.
#pragma once

namespace korv {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

}  // namespace korv
