// The end of a law fit: Gauss-Newton steps from where the simplex stopped, and the
// covariance of the fitted quantities where they end.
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

// From x (chi2 given) within the bounds lo..hi: steps of Levenberg-Marquardt, each taken
// only where chi2 falls, while they gain; then the covariance. A quantity whose bounds meet
// is held (its row and column of the covariance are then no uncertainty of it).
SettledFit settleFit(const FitSettings& settings, const std::vector<Calibration>& data, const std::vector<double>& x,
                     double chi2, const std::vector<double>& lo, const std::vector<double>& hi);

}  // namespace korv
