// Standard uncertainties and correlation of two fitted quantities from the curvature of chi2.
#pragma once

#include <functional>

namespace korv {

struct CurvatureUncertainty {
  bool fromCurvature = false;  // false: the curvature was not positive definite (see below)
  double sigma[2] = {0, 0};
  double correlation = 0;
};

// The covariance 2 H^-1 of a chi2 at its minimum (x, y), H its Hessian by central second
// differences with steps hx, hy (stencils that would leave [lo, hi] are moved inside).
// Where H is not positive definite each sigma comes from its own diagonal term alone (or
// the span of the box where that term is not positive either), with no correlation.
CurvatureUncertainty curvatureUncertainty(const std::function<double(double, double)>& chi2, double x, double y,
                                          double hx, double hy, const double lo[2], const double hi[2]);

}  // namespace korv
