// Physical and numerical constants of the track optics.
#pragma once

#include <cmath>

namespace korv {

// Physical constants.
constexpr double kRefractiveIndex = 1.5;  // the detector polymer; pit and air have index 1
// Beyond this angle to the normal [rad], light inside the polymer is totally reflected
// (about 41.8 degrees).
inline const double kCriticalAngle = std::asin(1.0 / kRefractiveIndex);

// Numerical parameters.
// Start of the smallest-angle search [rad]: larger than any arc cosine, so the first
// usable candidate is always taken.
constexpr double kSmallestAngleStart = 100000.0;

}  // namespace korv
