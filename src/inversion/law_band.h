// V(y) of a fitted law with its 1 sigma band, propagated through the covariance of the
// fitted constants.
#pragma once

#include <vector>

#include "inversion/law_fit.h"

namespace korv {

// V(y) of law 1 or 2 with these constants at residual range y [um].
double lawValue(int law, const std::vector<float>& constants, double y);

// V at residual range y [um] and its 1 sigma.
struct LawPoint {
  double y = 0, V = 0, sigma = 0;
};

// V(y) of the fitted law and its 1 sigma, (dV/dA)^T C (dV/dA) with C the covariance of the
// fitted constants (sigma 0 where they were held or have no covariance).
LawPoint lawPoint(int law, const LawFit& fit, double y);

}  // namespace korv
