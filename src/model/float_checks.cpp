// Floating-point invalid operations, divisions by zero and overflows end the run.
#include "model/float_checks.h"

#include <cfenv>
#include <string>

#include "model/run_error.h"

namespace korv {

void clearFloatingPointFlags() { std::feclearexcept(FE_ALL_EXCEPT); }

void checkFloatingPoint(std::string_view step) {
  const int raised = std::fetestexcept(kRunEndingFlags);
  if (raised == 0) return;
  // Only one cause is named when several flags are up: 1/0 followed by inf - inf reports the
  // invalid operation.
  std::string what = (raised & FE_INVALID)     ? "an invalid floating-point operation"
                     : (raised & FE_DIVBYZERO) ? "a division by zero"
                                               : "a floating-point overflow";
  // The flags are sticky: left raised, they would make this thread's next check throw again and
  // blame a later step.
  clearFloatingPointFlags();
  throw RunError(what + " in " + std::string(step));
}

}  // namespace korv
