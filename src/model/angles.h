// Angle conversions and the arc functions of arguments that rounding can push out of range.
#pragma once

#include <algorithm>
#include <cmath>

#include "model/constants.h"

namespace korv {

// Arc cosine and arc sine of an argument brought back into [-1, 1]: dot products of unit
// vectors, and 1 / V for V a rounding step below 1, can land just outside it.
inline double clampedAcos(double value) { return std::acos(std::clamp(value, -1.0, 1.0)); }
inline double clampedAsin(double value) { return std::asin(std::clamp(value, -1.0, 1.0)); }

// An angle in degrees, for reports.
inline double degreesOf(double radians) { return radians * 180 / kPi; }

}  // namespace korv
