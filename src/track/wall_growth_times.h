// The times the etchant needs to reach the path points, integrated on several threads.
#pragma once

#include <vector>

#include "model/run_parameters.h"
#include "console/platform.h"

namespace korv {

// Element i (1..count) is etchingTime(particleRange, 0, pathPos[i]) / Vb [h]; element 0 is 0.
// The points are shared out in contiguous blocks over scope.threads threads (0: all
// cores; literal: the calling thread alone). The values do not depend on the thread count.
// An error of a worker is rethrown in the calling thread, the one of the lowest point
// first, and floating-point exceptions raised by a worker are raised again in the calling
// thread, so a run ends as it would with one thread.
std::vector<double> arrivalTimes(const RunParameters& params, const std::vector<double>& pathPos,
                                 int count, const RunScope& scope);

}  // namespace korv
