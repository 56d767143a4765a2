// The end of a law fit: Levenberg-Marquardt steps and the covariance.
#include "inversion/law_fit_settle.h"

#include <algorithm>

#include "inversion/law_fit_quantities.h"

namespace korv {
namespace {

// The simplex stops on the floor of a long valley where the constants trade off (chi2
// still some tenths above its least, the constants off by much of their sigma); the
// minimum the covariance describes is a few steps away. A plain Gauss-Newton step runs far
// along the valley, where the tracks vanish: the damping of Levenberg and Marquardt shortens
// most what the data fix least.
constexpr int kLargestSteps = 8;
constexpr int kLargestTrials = 6;      // dampings tried for one step, each ten times the last
constexpr double kFirstDamping = 1e-2;
constexpr double kDampingFactor = 10;
constexpr double kLeastGain = 1e-4;    // of chi2: a step that gains less ends the steps
using Matrix = std::vector<std::vector<double>>;

// J^T J; a held quantity (an empty column) gets 1 on the diagonal, so that it takes no step.
Matrix normalMatrix(const Matrix& columns) {
  const size_t n = columns.size();
  Matrix jtj(n, std::vector<double>(n, 0.0));
  for (size_t a = 0; a < n; ++a) {
    if (columns[a].empty()) jtj[a][a] = 1;
    for (size_t b = 0; b < n; ++b)
      if (!columns[a].empty() && !columns[b].empty())
        for (size_t i = 0; i < columns[a].size(); ++i) jtj[a][b] += columns[a][i] * columns[b][i];
  }
  return jtj;
}

// The step -(J^T J + damping diag(J^T J))^-1 J^T r; empty where that matrix is singular.
std::vector<double> dampedStep(const Matrix& jtj, double damping, const Matrix& columns, const std::vector<double>& r) {
  const size_t n = columns.size();
  Matrix damped = jtj, inverse;
  for (size_t a = 0; a < n; ++a) damped[a][a] *= 1 + damping;
  if (!invertSpd(damped, inverse)) return {};
  std::vector<double> gradient(n, 0.0), step(n, 0.0);
  for (size_t a = 0; a < n; ++a)
    for (size_t i = 0; i < columns[a].size(); ++i) gradient[a] += columns[a][i] * r[i];
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) step[a] -= inverse[a][b] * gradient[b];
  return step;
}

}  // namespace

SettledFit settleFit(const FitSettings& s, const std::vector<Calibration>& data, const std::vector<double>& x,
                     double chi2, const std::vector<double>& lo, const std::vector<double>& hi) {
  SettledFit fit{x, chi2, {}, 0};
  double damping = kFirstDamping;
  for (int steps = 0;; ++steps) {
    const Matrix columns = residualJacobian(s, data, fit.x, lo, hi);
    fit.evaluations += jacobianEvaluations(lo, hi);
    const Matrix jtj = normalMatrix(columns);
    if (!invertSpd(jtj, fit.covariance)) {
      fit.covariance.clear();
      return fit;
    }
    if (steps == kLargestSteps) return fit;
    const std::vector<double> r = residualsAt(s, data, fit.x);
    fit.evaluations += 1;
    double gain = 0;
    for (int trial = 0; trial < kLargestTrials && gain <= 0; ++trial, damping *= kDampingFactor) {
      const std::vector<double> step = dampedStep(jtj, damping, columns, r);
      if (step.empty()) continue;
      std::vector<double> next(fit.x.size());
      for (size_t k = 0; k < next.size(); ++k) next[k] = std::clamp(fit.x[k] + step[k], lo[k], hi[k]);
      const double value = chi2At(s, data, next);
      fit.evaluations += 1;
      if (value < fit.chi2) {
        gain = fit.chi2 - value;
        fit.x = next;
        fit.chi2 = value;
      }
    }
    if (gain <= 0) return fit;  // no damping gained: the covariance stands where it was taken
    damping = std::max(kFirstDamping, damping / (kDampingFactor * kDampingFactor));
    if (gain < kLeastGain) {
      // Too little gained to be worth another step: the covariance is taken afresh where it ended.
      if (!invertSpd(normalMatrix(residualJacobian(s, data, fit.x, lo, hi)), fit.covariance)) fit.covariance.clear();
      fit.evaluations += jacobianEvaluations(lo, hi);
      return fit;
    }
  }
}

}  // namespace korv
