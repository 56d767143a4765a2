// The constants of an etch-rate law (and the bulk etch rate) fitted to tracks of known
// energy and angle.
#include "inversion/law_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "etch_model/etch_rate.h"
#include "inversion/law_bounds.h"
#include "inversion/law_fit_search.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kRejectedMisfit = 1e9;  // constants the vetting refuses
constexpr double kVbLow = 0.01, kVbHigh = 100;  // bounds of a fitted bulk etch rate [um/h]
constexpr double kRelativeStep = 0.02;  // of the Jacobian, of each value
constexpr double kSmallestStep = 1e-3;  // of the Jacobian where a value is near 0
constexpr double kBoundTolerance = 1e-6;  // of a bound's span: a value this near lies at it
// Steps of dV/dA: of each constant, and at least this [the constant's unit].
constexpr float kLawStep = 1e-3f, kSmallestLawStep = 1e-5f;
// V(y) of two minima compared at this many steps of the residual range, plus one.
constexpr int kLawComparisons = 50;

struct Problem {
  const FitSettings& settings;
  const std::vector<Calibration>& data;
  Progress& progress;
  int constants = 0;
  std::atomic<int> evaluations = 0;  // the search's runs count from several threads
};

std::vector<float> constantsOf(const Problem& p, const double* x) {
  if (p.constants == 0) return p.settings.heldConstants;
  std::vector<float> a(static_cast<size_t>(p.constants));
  for (int k = 0; k < p.constants; ++k) a[static_cast<size_t>(k)] = static_cast<float>(x[k]);
  return a;
}

double rateOf(const Problem& p, const double* x) { return p.settings.fitVb ? x[p.constants] : 0; }

// The normalised residuals of the calibrations `tracks` (every one when empty), in order,
// from their axes (one per track); undeveloped tracks at the penalty.
std::vector<double> residuals(const Problem& p, const std::vector<TrackAxes>& axes, double Vb,
                              const std::vector<size_t>& tracks = {}) {
  std::vector<double> r;
  const size_t count = tracks.empty() ? p.data.size() : tracks.size();
  for (size_t i = 0; i < count; ++i) {
    const Calibration& cal = p.data[tracks.empty() ? i : tracks[i]];
    const Measurement m = comparedMeasurement(cal, Vb);
    double q[3];
    const int n = normalisedResiduals(m, axes[i].majorAxis, axes[i].minorAxis, axes[i].depth, q);
    // An undeveloped track shares kUndevelopedMisfit among the quantities measured of it.
    const double undeveloped = std::sqrt(kUndevelopedMisfit / n);
    for (int k = 0; k < n; ++k) r.push_back(axes[i].developed ? q[k] : undeveloped);
  }
  return r;
}

double chi2Of(const std::vector<double>& r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

// The forward axes of the calibrations `tracks` (every one when empty) on `threads` threads.
std::vector<TrackAxes> axesOf(const FitSettings& s, const std::vector<Calibration>& data, const std::vector<size_t>& tracks,
                              const std::vector<float>& constants, double Vb, int threads) {
  const size_t count = tracks.empty() ? data.size() : tracks.size();
  std::vector<TrackAxes> axes(count);
  runChunks(static_cast<int>(count), threads, [&](int i) {
    const Calibration& cal = data[tracks.empty() ? static_cast<size_t>(i) : tracks[static_cast<size_t>(i)]];
    Conditions c = s.base;
    c.law = s.law;
    c.constants = constants;
    c.etchTime = cal.etchTime;
    c.Vb = Vb > 0 ? Vb : cal.Vb;
    axes[static_cast<size_t>(i)] = forwardTrack(c, cal.energy, cal.angle);
  });
  return axes;
}

int threadsOf(const FitSettings& s) { return s.threads > 0 ? s.threads : availableCores(); }

// chi2 of the values x over the calibrations `tracks`, as the global search asks for it.
double misfit(Problem& p, const std::vector<double>& x, const std::vector<size_t>& tracks, int threads) {
  p.progress.advance(++p.evaluations);
  const std::vector<float> a = constantsOf(p, x.data());
  if (!lawCanEtch(p.settings.law, a)) return kRejectedMisfit;
  const double Vb = rateOf(p, x.data());
  return chi2Of(residuals(p, axesOf(p.settings, p.data, tracks, a, Vb, threads), Vb, tracks));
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
  return axesOf(s, data, {}, constants, Vb, threadsOf(s));
}

namespace {

// The starting values (the start or the law's defaults, then the rows' mean rate) and
// their bounds.
void startAndBounds(const Problem& p, std::vector<double>& x, std::vector<double>& lo, std::vector<double>& hi,
                    double& meanVb) {
  if (p.constants > 0) {
    x = p.settings.start.empty() ? defaultConstants(p.settings.law) : p.settings.start;
    constantBounds(p.settings.law, lo, hi);
  }
  meanVb = 0;
  for (const Calibration& c : p.data) meanVb += c.Vb / static_cast<double>(p.data.size());
  if (p.settings.fitVb) {
    x.push_back(meanVb);
    lo.push_back(kVbLow);
    hi.push_back(kVbHigh);
  }
  for (size_t k = 0; k < x.size(); ++k) x[k] = std::clamp(x[k], lo[k], hi[k]);
}

// The fit at the values x: constants, axes, chi2, bounds reached and uncertainties.
LawFit fitAt(Problem& p, const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi) {
  LawFit fit;
  fit.constants = constantsOf(p, x.data());
  fit.fittedConstants = p.constants;
  fit.Vb = p.settings.fitVb ? x.back() : 0;
  fit.fitted = calibrationAxes(p.settings, p.data, fit.constants, fit.Vb);
  // A quantity the bounds stopped: its sigma describes only the inner side.
  for (size_t k = 0; k < x.size(); ++k) {
    const double tolerance = kBoundTolerance * std::max(1.0, std::abs(hi[k] - lo[k]));
    fit.atBound.push_back(x[k] <= lo[k] + tolerance || x[k] >= hi[k] - tolerance);
  }
  const std::vector<double> r = residuals(p, fit.fitted, fit.Vb);
  fit.chi2 = chi2Of(r);
  fit.dof = static_cast<int>(r.size()) - static_cast<int>(x.size());
  uncertainties(p, x, lo, hi, fit);
  if (p.settings.fitVb && !fit.uncertainties.empty()) fit.VbSigma = fit.uncertainties.back();
  return fit;
}

// Whether x lies within 1 sigma of the best fit's values jointly (by its covariance): a
// point of the same valley, not another minimum.
bool withinOneSigma(const LawFit& best, const std::vector<double>& bestX, const std::vector<double>& x) {
  std::vector<std::vector<double>> curvature;
  if (best.covariance.empty() || !invertSpd(best.covariance, curvature)) return false;
  double distance = 0;
  for (size_t a = 0; a < x.size(); ++a)
    for (size_t b = 0; b < x.size(); ++b) distance += (x[a] - bestX[a]) * curvature[a][b] * (x[b] - bestX[b]);
  return distance <= 1;
}

// Whether two fits' V(y) part by more than the 1 sigma of their difference somewhere on
// 0..range um (each band through its own covariance).
bool lawsDiffer(int law, const LawFit& a, const LawFit& b, double range) {
  if (a.fittedConstants == 0) return false;  // one law, held: only the rates differ
  for (int k = 0; k <= kLawComparisons; ++k) {
    const double y = range * k / kLawComparisons;
    const LawPoint pa = lawPoint(law, a, y), pb = lawPoint(law, b, y);
    if (std::abs(pa.V - pb.V) > std::hypot(pa.sigma, pb.sigma)) return true;
  }
  return false;
}

// The other minima of the search within kOtherMinimumChi2 of the best, each with its law
// compared with the best one's.
void addOtherMinima(Problem& p, const std::vector<FoundMinimum>& minima, const std::vector<double>& lo,
                    const std::vector<double>& hi, LawFit& fit) {
  for (size_t k = 1; k < minima.size(); ++k) {
    const FoundMinimum& m = minima[k];
    if (m.chi2 > minima.front().chi2 + kOtherMinimumChi2 || withinOneSigma(fit, minima.front().x, m.x)) continue;
    const LawFit other = fitAt(p, m.x, lo, hi);
    const bool differs = lawsDiffer(p.settings.law, fit, other, p.settings.lawRange);
    fit.otherMinima.push_back({other.constants, other.Vb, other.chi2, differs});
    fit.minimaDiffer = fit.minimaDiffer || differs;
  }
}

}  // namespace

LawFit fitLaw(const FitSettings& settings, const std::vector<Calibration>& data) {
  Progress progress(settings.progress, "fit", 0);
  const bool fitConstants = constantCount(settings.law) > 0 && settings.heldConstants.empty();
  Problem p{settings, data, progress, fitConstants ? constantCount(settings.law) : 0};
  SearchSettings search;
  double meanVb = 0;
  startAndBounds(p, search.start, search.lo, search.hi, meanVb);
  if (fitConstants && !settings.start.empty()) {
    // The law's defaults (with the rows' mean rate) are where real detectors' constants
    // lie: searched beside a user's start.
    search.ownStarts.push_back(defaultConstants(settings.law));
    if (settings.fitVb) search.ownStarts.back().push_back(search.start.back());
  }
  spreadRegion(settings.law, fitConstants, settings.fitVb ? meanVb : 0, search);
  if (!settings.globalSearch) search.spreadLo.clear(), search.spreadHi.clear();
  search.calibrations = data.size();
  search.maxEvaluations = settings.maxEvaluations;
  search.threads = threadsOf(settings);
  const SearchResult found = searchMinima(search, [&](const std::vector<double>& x, const std::vector<size_t>& tracks,
                                                      int threads) { return misfit(p, x, tracks, threads); });
  LawFit fit = fitAt(p, found.minima.front().x, search.lo, search.hi);
  fit.localRuns = found.localRuns;
  addOtherMinima(p, found.minima, search.lo, search.hi, fit);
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
