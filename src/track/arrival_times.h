// The times the etchant needs to reach the path points: one after another, or on several threads.
#pragma once

#include <vector>

#include "console/platform.h"
#include "model/run_parameters.h"

namespace korv {

// The times [h] the etchant needs to reach path points 1..count: element i is
// etchingTime(particleRange, 0, pathPos[i]) / Vb, element 0 is 0.
//
// The reference integrates them one after another in the calling thread.
std::vector<double> arrivalTimesReference(const RunParameters& params, const std::vector<double>& pathPos,
                                          int count);

// The same values, bit for bit, with the points shared out in contiguous blocks over
// scope.threads threads (0: all cores). An error of a worker is rethrown in the calling
// thread, the one of the lowest point first, and floating-point exceptions raised by a
// worker are raised again in the calling thread, so a run ends as it would with one thread.
std::vector<double> arrivalTimes(const RunParameters& params, const std::vector<double>& pathPos,
                                 int count, const RunScope& scope);

// An approximation for searches that only rank parameter sets (a fit's global search): the
// integral at path points at least kSampledSpacing apart along the path (the first and the
// last point always), and between them the cubic through the four nearest such points. The
// times are smooth in the path position wherever the 100 trapezoids resolve the law, so the
// cubic follows them to a small part of the wall's growth; never for a reported value.
std::vector<double> arrivalTimesSampled(const RunParameters& params, const std::vector<double>& pathPos,
                                        int count, const RunScope& scope);

}  // namespace korv
