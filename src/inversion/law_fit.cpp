// The constants of an etch-rate law (and the bulk etch rate) fitted to tracks of known
// energy and angle.
#include "inversion/law_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlopt.hpp>

#include "inversion/law_bounds.h"
#include "inversion/law_fit_quantities.h"
#include "inversion/law_fit_settle.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr int kRounds = 3;  // starts of the simplex at most
constexpr double kRoundGain = 1e-3;  // of chi2 that a further start must gain
constexpr double kSmallestScale = 0.01;  // of a value the optimiser divides by
constexpr double kBoundTolerance = 1e-6;  // of a bound's span: a value this near lies at it

struct Problem {
  const FitSettings& settings;
  const std::vector<Calibration>& data;
  Progress& progress;
  int evaluations = 0;
  std::vector<double> scale;  // the optimiser sees each value divided by its scale
};

double objective(unsigned, const double* x, double*, void* data) {
  Problem& p = *static_cast<Problem*>(data);
  p.progress.advance(++p.evaluations);
  std::vector<double> value(p.scale.size());
  for (size_t k = 0; k < value.size(); ++k) value[k] = x[k] * p.scale[k];
  return chi2At(p.settings, p.data, value);
}

// The 1 sigma and correlation of each fitted quantity from their covariance.
void uncertainties(const std::vector<std::vector<double>>& cov, LawFit& fit) {
  const size_t n = cov.size();
  fit.covariance = cov;
  for (size_t a = 0; a < n; ++a) fit.uncertainties.push_back(std::sqrt(cov[a][a]));
  for (size_t a = 0; a < n; ++a) {
    std::vector<double> row;
    for (size_t b = 0; b < n; ++b)
      row.push_back(a == b ? 1.0 : std::clamp(cov[a][b] / (fit.uncertainties[a] * fit.uncertainties[b]), -1.0, 1.0));
    fit.correlation.push_back(std::move(row));
  }
}

}  // namespace

Measurement comparedMeasurement(const Calibration& c, double Vb) {
  Measurement m = c.measured;
  if (c.depthBelowOriginal) m.depth = *c.depthBelowOriginal - (Vb > 0 ? Vb : c.Vb) * c.etchTime;
  return m;
}

std::vector<TrackAxes> calibrationAxes(const FitSettings& s, const std::vector<Calibration>& data,
                                       const std::vector<float>& constants, double Vb) {
  std::vector<TrackAxes> axes(data.size());
  const int threads = s.threads > 0 ? s.threads : availableCores();
  runChunks(static_cast<int>(data.size()), threads, [&](int k) {
    const Calibration& cal = data[static_cast<size_t>(k)];
    Conditions c = s.base;
    c.law = s.law;
    c.constants = constants;
    c.etchTime = cal.etchTime;
    c.Vb = Vb > 0 ? Vb : cal.Vb;
    axes[static_cast<size_t>(k)] = forwardTrack(c, cal.energy, cal.angle);
  });
  return axes;
}

LawFit fitLaw(const FitSettings& settings, const std::vector<Calibration>& data) {
  Progress progress(settings.progress, "fit", 0);
  Problem p{settings, data, progress, 0, {}};
  std::vector<double> x, lo, hi;
  fittedBounds(settings, lo, hi);
  if (fittedConstantCount(settings) > 0) x = settings.start.empty() ? defaultConstants(settings.law) : settings.start;
  if (settings.fitVb) {
    double mean = 0;
    for (const Calibration& c : data) mean += c.Vb / static_cast<double>(data.size());
    x.push_back(mean);
  }
  for (size_t k = 0; k < x.size(); ++k) x[k] = std::clamp(x[k], lo[k], hi[k]);
  const size_t n = x.size();
  // The constants differ by orders of magnitude (A1 about 10, A4 about 0.04): the optimiser
  // works on each divided by its starting size, so that its trust region is round.
  for (size_t k = 0; k < n; ++k) p.scale.push_back(std::max(std::abs(x[k]), kSmallestScale));
  std::vector<double> z(n), zlo(n), zhi(n);
  for (size_t k = 0; k < n; ++k) z[k] = x[k] / p.scale[k], zlo[k] = lo[k] / p.scale[k], zhi[k] = hi[k] / p.scale[k];
  // Nelder-Mead, bounded and derivative-free: the axes move in small steps with the
  // constants (the etched length moves on its 0.001 um grid), which roughens chi2 by about
  // 1 near the minimum. BOBYQA's quadratic models take that roughness for curvature and
  // stop in the long valleys where the constants trade off (chi2 40 against 0.14 for 36
  // noise-free tracks); the simplex only compares values and slides along them.
  nlopt::opt opt(nlopt::LN_NELDERMEAD, static_cast<unsigned>(n));
  opt.set_lower_bounds(zlo);
  opt.set_upper_bounds(zhi);
  opt.set_min_objective(objective, &p);
  opt.set_maxeval(settings.maxEvaluations);
  opt.set_ftol_rel(1e-12);
  opt.set_xtol_rel(1e-7);
  // A simplex that has shrunk onto a valley floor starts afresh from its best point, once
  // more or until that no longer gains.
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < kRounds; ++round) {
    opt.set_initial_step(0.1);
    double value = 0;
    try {
      opt.optimize(z, value);
    } catch (const std::exception&) {
      // A round-off stop keeps the best constants met.
    }
    if (!(value < best - kRoundGain)) break;
    best = value;
  }
  for (size_t k = 0; k < n; ++k) x[k] = std::clamp(z[k] * p.scale[k], lo[k], hi[k]);
  const SettledFit settled = settleFit(settings, data, x, chi2At(settings, data, x), lo, hi);
  p.evaluations += 1 + settled.evaluations;
  x = settled.x;
  LawFit fit;
  fit.constants = constantsAt(settings, x);
  fit.fittedConstants = fittedConstantCount(settings);
  fit.Vb = rateAt(settings, x);
  fit.fitted = calibrationAxes(settings, data, fit.constants, fit.Vb);
  // A quantity the bounds stopped: its sigma describes only the inner side.
  for (size_t k = 0; k < n; ++k) {
    const double tolerance = kBoundTolerance * std::max(1.0, std::abs(hi[k] - lo[k]));
    fit.atBound.push_back(x[k] <= lo[k] + tolerance || x[k] >= hi[k] - tolerance);
  }
  const std::vector<double> r = calibrationResiduals(data, fit.fitted, fit.Vb);
  fit.chi2 = sumOfSquares(r);
  fit.dof = static_cast<int>(r.size()) - static_cast<int>(n);
  if (!settled.covariance.empty()) uncertainties(settled.covariance, fit);
  if (settings.fitVb && !fit.uncertainties.empty()) fit.VbSigma = fit.uncertainties.back();
  fit.evaluations = p.evaluations;
  progress.finish(p.evaluations);
  return fit;
}

}  // namespace korv
