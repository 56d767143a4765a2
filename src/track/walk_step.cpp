// One step of a walk on a fixed grid, refused once the step no longer moves the walk.
#include "track/walk_step.h"

#include <string>

#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {

void refuseStalledWalk(double x, double step, const char* walk) {
  // The steps are single-precision values or short decimals: shown as such.
  throw RunError(std::string(walk) + " cannot go on: its step of " + formatFree(static_cast<float>(step)) +
                 " um no longer changes " + formatFree(x) + " um");
}

}  // namespace korv
