// Constants shared by every step of a run.
#pragma once

#include <numbers>

namespace korv {

// pi, the value 4 atan(1) that the model computes it as (the same double).
constexpr double kPi = std::numbers::pi;

}  // namespace korv
