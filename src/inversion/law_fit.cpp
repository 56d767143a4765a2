// The constants of an etch-rate law (and the bulk etch rate) fitted to tracks of known
// energy and angle.
#include "inversion/law_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "inversion/law_band.h"
#include "inversion/law_bounds.h"
#include "inversion/law_fit_search.h"
#include "inversion/law_fit_quantities.h"
#include "inversion/law_fit_settle.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kBoundTolerance = 1e-6;  // of a bound's span: a value this near lies at it
// V(y) of two minima compared at this many steps of the residual range, plus one.
constexpr int kLawComparisons = 50;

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

namespace {

// chi2 of x over the calibrations `tracks` (every one when empty) on `threads` threads, as
// the global search asks for it: of the approximate track formation, which follows the
// full one to about 1e-3 um at a fifth of its cost; the fit settles on the full one.
double searchedMisfit(const FitSettings& settings, const std::vector<Calibration>& data, Progress& progress,
                      std::atomic<int>& evaluations, const std::vector<double>& x, const std::vector<size_t>& tracks,
                      int threads) {
  progress.advance(++evaluations);
  FitSettings s = settings;
  s.threads = threads;
  s.base.sampledTimes = true;
  if (tracks.empty()) return chi2At(s, data, x);
  std::vector<Calibration> subset;
  for (size_t k : tracks) subset.push_back(data[k]);
  return chi2At(s, subset, x);
}

// The fit at x after the damped Gauss-Newton steps from there: constants, axes, chi2,
// bounds reached and uncertainties.
LawFit settledAt(const FitSettings& settings, const std::vector<Calibration>& data, const std::vector<double>& start,
                 const std::vector<double>& lo, const std::vector<double>& hi, int& evaluations) {
  FitSettings approximate = settings;
  approximate.base.sampledTimes = true;
  const SettledFit settled = settleFit(settings, data, start, chi2At(approximate, data, start), lo, hi);
  evaluations += 1 + settled.evaluations;
  const std::vector<double>& x = settled.x;
  LawFit fit;
  fit.constants = constantsAt(settings, x);
  fit.fittedConstants = fittedConstantCount(settings);
  fit.Vb = rateAt(settings, x);
  fit.fitted = calibrationAxes(settings, data, fit.constants, fit.Vb);
  // A quantity the bounds stopped: its sigma describes only the inner side.
  for (size_t k = 0; k < x.size(); ++k) {
    const double tolerance = kBoundTolerance * std::max(1.0, std::abs(hi[k] - lo[k]));
    fit.atBound.push_back(x[k] <= lo[k] + tolerance || x[k] >= hi[k] - tolerance);
  }
  const std::vector<double> r = calibrationResiduals(data, fit.fitted, fit.Vb);
  fit.chi2 = sumOfSquares(r);
  fit.dof = static_cast<int>(r.size()) - static_cast<int>(x.size());
  if (!settled.covariance.empty()) uncertainties(settled.covariance, fit);
  if (settings.fitVb && !fit.uncertainties.empty()) fit.VbSigma = fit.uncertainties.back();
  return fit;
}

// The values x of a fit: its constants when fitted, its rate last when fitted.
std::vector<double> valuesOf(const FitSettings& settings, const LawFit& fit) {
  std::vector<double> x;
  if (fit.fittedConstants > 0) x.assign(fit.constants.begin(), fit.constants.end());
  if (settings.fitVb) x.push_back(fit.Vb);
  return x;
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

// The other minima of the search within kOtherMinimumChi2 of the best, each settled and
// with its law compared with the best one's.
void addOtherMinima(const FitSettings& settings, const std::vector<Calibration>& data,
                    const std::vector<FoundMinimum>& minima, const std::vector<double>& lo,
                    const std::vector<double>& hi, int& evaluations, LawFit& fit) {
  const std::vector<double> bestX = valuesOf(settings, fit);
  for (size_t k = 1; k < minima.size(); ++k) {
    const FoundMinimum& m = minima[k];
    if (m.chi2 > fit.chi2 + kOtherMinimumChi2 || withinOneSigma(fit, bestX, m.x)) continue;
    const LawFit other = settledAt(settings, data, m.x, lo, hi, evaluations);
    if (other.chi2 > fit.chi2 + kOtherMinimumChi2 || withinOneSigma(fit, bestX, valuesOf(settings, other))) continue;
    const bool differs = lawsDiffer(settings.law, fit, other, settings.lawRange);
    fit.otherMinima.push_back({other.constants, other.Vb, other.chi2, differs});
    fit.minimaDiffer = fit.minimaDiffer || differs;
  }
}

}  // namespace

LawFit fitLaw(const FitSettings& settings, const std::vector<Calibration>& data) {
  Progress progress(settings.progress, "fit", 0);
  const bool fitConstants = fittedConstantCount(settings) > 0;
  SearchSettings search;
  fittedBounds(settings, search.lo, search.hi);
  if (fitConstants) search.start = settings.start.empty() ? defaultConstants(settings.law) : settings.start;
  double meanVb = 0;
  for (const Calibration& c : data) meanVb += c.Vb / static_cast<double>(data.size());
  if (settings.fitVb) search.start.push_back(meanVb);
  for (size_t k = 0; k < search.start.size(); ++k) search.start[k] = std::clamp(search.start[k], search.lo[k], search.hi[k]);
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
  search.threads = settings.threads > 0 ? settings.threads : availableCores();
  std::atomic<int> searched = 0;
  const SearchResult found = searchMinima(search, [&](const std::vector<double>& x, const std::vector<size_t>& tracks,
                                                      int threads) {
    return searchedMisfit(settings, data, progress, searched, x, tracks, threads);
  });
  int evaluations = searched;
  LawFit fit = settledAt(settings, data, found.minima.front().x, search.lo, search.hi, evaluations);
  fit.localRuns = found.localRuns;
  addOtherMinima(settings, data, found.minima, search.lo, search.hi, evaluations, fit);
  fit.evaluations = evaluations;
  progress.finish(evaluations);
  return fit;
}

}  // namespace korv
