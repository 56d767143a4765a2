// One step of a walk on a fixed grid, refused once the step no longer moves the walk.
#pragma once

#include <string>

#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {

// x + step. Far enough from 0 the step is below half a unit in the last place of x and the
// sum is x again: a walk waiting for x to reach a bound would then never end, so that is a
// RunError naming the walk, the step and where it stopped moving.
inline double stepWalk(double x, double step, const char* walk) {
  const double next = x + step;
  if (next == x) {
    // The steps are single-precision values or short decimals: shown as such.
    throw RunError(std::string(walk) + " cannot go on: its step of " +
                   formatFree(static_cast<float>(step)) + " um no longer changes " +
                   formatFree(x) + " um");
  }
  return next;
}

}  // namespace korv
