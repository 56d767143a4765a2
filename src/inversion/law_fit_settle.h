// The end of a law fit: a descent with the gradient from where the simplex stopped, and the
// covariance of the fitted quantities where it ends.
#pragma once

#include <vector>

#include "inversion/law_fit.h"

namespace korv {

struct SettledFit {
  std::vector<double> x;  // the fitted quantities (constants, Vb last) after the steps
  double chi2 = 0;
  std::vector<std::vector<double>> covariance;  // (J^T J)^-1 at x; empty where it is singular
  int evaluations = 0;  // forward runs of all calibrations
};

// From x (chi2 given) within the bounds lo..hi: NLopt's L-BFGS with the gradient 2 J^T r
// of chi2, in coordinates whitened by J^T J at x, keeping the least chi2 met; then the
// covariance (J^T J)^-1 there. A quantity whose bounds meet
// is held (its row and column of the covariance are then no uncertainty of it).
SettledFit settleFit(const FitSettings& settings, const std::vector<Calibration>& data, const std::vector<double>& x,
                     double chi2, const std::vector<double>& lo, const std::vector<double>& hi);

}  // namespace korv
