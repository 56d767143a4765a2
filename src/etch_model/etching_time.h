// The etching-time integral along the particle's path.
#pragma once

#include "model/run_parameters.h"

namespace korv {

// Integral from depth a to depth b [um] along the path of dx / V(R - x), by the trapezoidal
// rule on 100 equal intervals (101 nodes, each computed from a; a negative residual range
// counts as 0). The result is a length [um]; divided by Vb it is hours. b < a gives the
// negated integral.
double etchingTime(const RunParameters& params, double R, double a, double b);

// etchingTime(params, R, 0, b) together with `spread`, the largest ratio between neighbouring
// node values of the integrand 1/V; the integral is bit for bit that of etchingTime.
double etchingTimeWithSpread(const RunParameters& params, double R, double b, double& spread);

}  // namespace korv
