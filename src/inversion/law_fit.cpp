// The constants of an etch-rate law (and the bulk etch rate) fitted to tracks of known
// energy and angle.
#include "inversion/law_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlopt.hpp>

#include "etch_model/etch_rate.h"
#include "inversion/law_bounds.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kRejectedMisfit = 1e9;  // constants the vetting refuses
constexpr double kVbLow = 0.01, kVbHigh = 100;  // bounds of a fitted bulk etch rate [um/h]
constexpr double kRelativeStep = 0.02;  // of the Jacobian, of each value
constexpr double kSmallestStep = 1e-3;  // of the Jacobian where a value is near 0
constexpr int kRounds = 3;  // starts of the simplex at most
constexpr double kRoundGain = 1e-3;  // of chi2 that a further start must gain
constexpr double kSmallestScale = 0.01;  // of a value the optimiser divides by
constexpr double kBoundTolerance = 1e-6;  // of a bound's span: a value this near lies at it
// Steps of dV/dA: of each constant, and at least this [the constant's unit].
constexpr float kLawStep = 1e-3f, kSmallestLawStep = 1e-5f;

struct Problem {
  const FitSettings& settings;
  const std::vector<Calibration>& data;
  Progress& progress;
  int constants = 0;
  int evaluations = 0;
  std::vector<double> scale;  // the optimiser sees each value divided by its scale
};

std::vector<float> constantsOf(const Problem& p, const double* x) {
  if (p.constants == 0) return p.settings.heldConstants;
  std::vector<float> a(static_cast<size_t>(p.constants));
  for (int k = 0; k < p.constants; ++k) a[static_cast<size_t>(k)] = static_cast<float>(x[k]);
  return a;
}

double rateOf(const Problem& p, const double* x) { return p.settings.fitVb ? x[p.constants] : 0; }

// The normalised residuals of every calibration, in order (undeveloped tracks at the penalty).
std::vector<double> residuals(const Problem& p, const std::vector<TrackAxes>& axes, double Vb) {
  std::vector<double> r;
  for (size_t k = 0; k < p.data.size(); ++k) {
    const Measurement m = comparedMeasurement(p.data[k], Vb);
    double q[3];
    const int n = normalisedResiduals(m, axes[k].majorAxis, axes[k].minorAxis, axes[k].depth, q);
    // An undeveloped track shares kUndevelopedMisfit among the quantities measured of it.
    const double undeveloped = std::sqrt(kUndevelopedMisfit / n);
    for (int i = 0; i < n; ++i) r.push_back(axes[k].developed ? q[i] : undeveloped);
  }
  return r;
}

double chi2Of(const std::vector<double>& r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

double objective(unsigned, const double* x, double*, void* data) {
  Problem& p = *static_cast<Problem*>(data);
  p.progress.advance(++p.evaluations);
  std::vector<double> value(p.scale.size());
  for (size_t k = 0; k < value.size(); ++k) value[k] = x[k] * p.scale[k];
  const std::vector<float> a = constantsOf(p, value.data());
  if (!lawCanEtch(p.settings.law, a)) return kRejectedMisfit;
  const double Vb = rateOf(p, value.data());
  return chi2Of(residuals(p, calibrationAxes(p.settings, p.data, a, Vb), Vb));
}

// Inverse of a symmetric positive definite matrix by Cholesky; false when it is not.
bool invertSpd(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& inverse) {
  const size_t n = a.size();
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      double s = a[i][j];
      for (size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        if (!(s > 1e-12 * std::max(1.0, std::abs(a[i][i])))) return false;
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  }
  inverse.assign(n, std::vector<double>(n, 0));
  for (size_t c = 0; c < n; ++c) {
    std::vector<double> y(n, 0), x(n, 0);
    for (size_t i = 0; i < n; ++i) {
      double s = i == c ? 1 : 0;
      for (size_t k = 0; k < i; ++k) s -= l[i][k] * y[k];
      y[i] = s / l[i][i];
    }
    for (size_t i = n; i-- > 0;) {
      double s = y[i];
      for (size_t k = i + 1; k < n; ++k) s -= l[k][i] * x[k];
      x[i] = s / l[i][i];
    }
    for (size_t i = 0; i < n; ++i) inverse[i][c] = x[i];
  }
  return std::all_of(inverse.begin(), inverse.end(), [](const auto& row) {
    return std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); });
  });
}

// Covariance (J^T J)^-1 of the normalised residuals, J by central differences inside the bounds.
void uncertainties(Problem& p, const std::vector<double>& x, const std::vector<double>& lo,
                   const std::vector<double>& hi, LawFit& fit) {
  const size_t n = x.size();
  std::vector<std::vector<double>> columns(n);
  for (size_t k = 0; k < n; ++k) {
    const double h = std::max(kSmallestStep, kRelativeStep * std::abs(x[k]));
    std::vector<double> up = x, down = x;
    up[k] = std::min(hi[k], x[k] + h);
    down[k] = std::max(lo[k], x[k] - h);
    const std::vector<double> ru =
        residuals(p, calibrationAxes(p.settings, p.data, constantsOf(p, up.data()), rateOf(p, up.data())), rateOf(p, up.data()));
    const std::vector<double> rd =
        residuals(p, calibrationAxes(p.settings, p.data, constantsOf(p, down.data()), rateOf(p, down.data())),
                  rateOf(p, down.data()));
    columns[k].resize(ru.size());
    for (size_t i = 0; i < ru.size(); ++i) columns[k][i] = (ru[i] - rd[i]) / (up[k] - down[k]);
  }
  std::vector<std::vector<double>> jtj, cov;
  for (size_t a = 0; a < n; ++a) {
    std::vector<double> row(n, 0.0);
    for (size_t b = 0; b < n; ++b)
      for (size_t i = 0; i < columns[a].size(); ++i) row[b] += columns[a][i] * columns[b][i];
    jtj.push_back(std::move(row));
  }
  if (!invertSpd(jtj, cov)) return;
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
  const bool fitConstants = constantCount(settings.law) > 0 && settings.heldConstants.empty();
  Problem p{settings, data, progress, fitConstants ? constantCount(settings.law) : 0, 0, {}};
  std::vector<double> x, lo, hi;
  if (fitConstants) {
    x = settings.start.empty() ? defaultConstants(settings.law) : settings.start;
    constantBounds(settings.law, lo, hi);
  }
  if (settings.fitVb) {
    double mean = 0;
    for (const Calibration& c : data) mean += c.Vb / static_cast<double>(data.size());
    x.push_back(mean);
    lo.push_back(kVbLow);
    hi.push_back(kVbHigh);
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
  LawFit fit;
  fit.constants = constantsOf(p, x.data());
  fit.fittedConstants = p.constants;
  fit.Vb = settings.fitVb ? x.back() : 0;
  fit.fitted = calibrationAxes(settings, data, fit.constants, fit.Vb);
  // A quantity the bounds stopped: its sigma describes only the inner side.
  for (size_t k = 0; k < n; ++k) {
    const double tolerance = kBoundTolerance * std::max(1.0, std::abs(hi[k] - lo[k]));
    fit.atBound.push_back(x[k] <= lo[k] + tolerance || x[k] >= hi[k] - tolerance);
  }
  const std::vector<double> r = residuals(p, fit.fitted, fit.Vb);
  fit.chi2 = chi2Of(r);
  fit.dof = static_cast<int>(r.size()) - static_cast<int>(n);
  uncertainties(p, x, lo, hi, fit);
  if (settings.fitVb && !fit.uncertainties.empty()) fit.VbSigma = fit.uncertainties.back();
  fit.evaluations = p.evaluations;
  progress.finish(p.evaluations);
  return fit;
}

double lawValue(int law, const std::vector<float>& constants, double y) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = law;
  p.constantsChoice = 'M';
  for (size_t i = 0; i < constants.size() && i < 5; ++i) p.A[i + 1] = constants[i];
  return etchRateRatio(p, y);
}

LawPoint lawPoint(int law, const LawFit& fit, double y) {
  LawPoint point{y, lawValue(law, fit.constants, y), 0};
  const size_t n = static_cast<size_t>(fit.fittedConstants);
  if (n == 0 || fit.covariance.size() < n) return point;
  // dV/dA by central differences; the constants are single precision, so the step is wide
  // against their rounding.
  std::vector<double> gradient(n);
  for (size_t k = 0; k < n; ++k) {
    const float a = fit.constants[k];
    const float h = std::max(kLawStep * std::abs(a), kSmallestLawStep);
    std::vector<float> up = fit.constants, down = fit.constants;
    up[k] = a + h;
    down[k] = a - h;
    gradient[k] = (lawValue(law, up, y) - lawValue(law, down, y)) / (static_cast<double>(up[k]) - down[k]);
  }
  double variance = 0;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) variance += gradient[a] * fit.covariance[a][b] * gradient[b];
  point.sigma = std::sqrt(std::max(variance, 0.0));
  return point;
}

}  // namespace korv
