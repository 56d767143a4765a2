// The end of a law fit: a descent with the residuals' gradient, and the covariance.
#include "inversion/law_fit_settle.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlopt.hpp>

#include "inversion/law_bounds.h"
#include "inversion/law_fit_quantities.h"

namespace korv {
namespace {

// The simplex stops on the floor of a long valley where the constants trade off (chi2
// still some tenths above its least, the constants off by much of their sigma); the
// minimum the covariance describes is a few steps away. NLopt's L-BFGS takes them with the
// gradient 2 J^T r of chi2.
constexpr int kMostEvaluations = 24;  // of chi2 with its gradient
constexpr double kLeastGain = 1e-4;   // of chi2: the descent ends when a step gains less
using Matrix = std::vector<std::vector<double>>;

// The descent sees the quantities through the curvature at its start: x = x0 + L^-T z, in
// which chi2 is near 2 |z|^2 + const (the Gauss-Newton model), so that the long valley where
// the constants trade off is as round as the data make it and a few steps cross it.
struct Descent {
  const FitSettings& settings;
  const std::vector<Calibration>& data;
  const std::vector<double>& lo;
  const std::vector<double>& hi;
  std::vector<double> start;
  Matrix factor;      // L
  SettledFit best;    // the least chi2 met
};

// x = x0 + L^-T z, kept within the bounds.
std::vector<double> quantitiesAt(const Descent& d, const double* z) {
  const size_t n = d.start.size();
  const std::vector<double> u = solveLowerTransposed(d.factor, std::vector<double>(z, z + n));
  std::vector<double> x(n);
  for (size_t k = 0; k < n; ++k) x[k] = std::clamp(d.start[k] + u[k], d.lo[k], d.hi[k]);
  return x;
}

double descentObjective(unsigned n, const double* z, double* gradient, void* data) {
  Descent& d = *static_cast<Descent*>(data);
  const std::vector<double> x = quantitiesAt(d, z);
  if (gradient != nullptr) std::fill(gradient, gradient + n, 0.0);
  if (fittedConstantCount(d.settings) > 0 && !lawCanEtch(d.settings.law, constantsAt(d.settings, x))) {
    return kRejectedMisfit;
  }
  const std::vector<double> r = residualsAt(d.settings, d.data, x);
  ++d.best.evaluations;
  const double chi2 = sumOfSquares(r);
  if (gradient != nullptr) {
    // 2 J^T r; a held quantity (empty column) does not move.
    const Matrix columns = residualJacobian(d.settings, d.data, x, d.lo, d.hi);
    d.best.evaluations += jacobianEvaluations(d.lo, d.hi);
    std::vector<double> g(n, 0.0);
    for (size_t k = 0; k < n; ++k)
      for (size_t i = 0; i < columns[k].size(); ++i) g[k] += 2 * columns[k][i] * r[i];
    // The gradient in z: L^-1 g.
    const std::vector<double> gz = solveLower(d.factor, g);
    std::copy(gz.begin(), gz.end(), gradient);
  }
  if (chi2 < d.best.chi2) {
    d.best.x = x;
    d.best.chi2 = chi2;
  }
  return chi2;
}

}  // namespace

SettledFit settleFit(const FitSettings& s, const std::vector<Calibration>& data, const std::vector<double>& x,
                     double chi2, const std::vector<double>& lo, const std::vector<double>& hi) {
  const size_t n = x.size();
  // The descent on the approximate track formation, which follows the full one to about
  // 1e-3 um, a hundredth of a usual sigma, at a fifth of its cost; the covariance on the full one.
  FitSettings approximate = s;
  approximate.base.sampledTimes = true;
  const Matrix jtj = normalMatrix(residualJacobian(approximate, data, x, lo, hi));
  Descent d{approximate, data, lo, hi, x, choleskyFactor(jtj), SettledFit{x, chi2, {}, jacobianEvaluations(lo, hi)}};
  if (!d.factor.empty()) {
    nlopt::opt opt(nlopt::LD_LBFGS, static_cast<unsigned>(n));
    opt.set_min_objective(descentObjective, &d);
    opt.set_maxeval(kMostEvaluations);
    opt.set_ftol_abs(kLeastGain);
    std::vector<double> z(n, 0.0);
    double value = chi2;
    try {
      opt.optimize(z, value);
    } catch (const std::exception&) {
      // A round-off stop keeps the best point met.
    }
  }
  SettledFit fit = d.best;
  // The covariance where the descent ended.
  if (!invertSpd(normalMatrix(residualJacobian(s, data, fit.x, lo, hi)), fit.covariance)) fit.covariance.clear();
  fit.evaluations += jacobianEvaluations(lo, hi);
  return fit;
}

}  // namespace korv
