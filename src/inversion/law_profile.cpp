// Intervals of the fitted quantities from the profile of chi2.
#include "inversion/law_profile.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <nlopt.hpp>

#include "inversion/law_fit_quantities.h"
#include "inversion/law_fit_settle.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kRise = 1;            // of chi2 above its least: the 68 % interval of one quantity
constexpr int kLargestPoints = 10;     // profile points of one side
constexpr int kLocalEvaluations = 300; // of each profile point's local fit
constexpr double kChi2Tolerance = 1e-4;  // of a local fit's chi2
constexpr double kLargestGrowth = 4;   // of the distance from the best value, from one point to the next
constexpr double kOvershoot = 1.15;    // aims a little beyond where chi2 would rise by 1
constexpr double kBracketTolerance = 0.01;  // of the first step: a bracket this narrow is the limit
constexpr double kFirstStepShare = 0.1;     // of the value, the first step where sigma is not known
constexpr double kSmallestFirstStep = 1e-3;

using Matrix = std::vector<std::vector<double>>;

struct Side {
  const FitSettings& settings;  // one thread: the sides already share the cores
  const std::vector<Calibration>& data;
  const std::vector<double>& best;
  double chi2;
  const Matrix& covariance;  // empty where singular
  const std::vector<double>& lo;
  const std::vector<double>& hi;
  size_t k;  // the quantity profiled
  Progress& progress;
  std::atomic<long>& points;  // profile points of all sides so far
};

struct LocalProblem {
  const Side& side;
  std::vector<double> x;  // all quantities, x[k] held
};

double localObjective(unsigned, const double* z, double*, void* data) {
  LocalProblem& p = *static_cast<LocalProblem*>(data);
  for (unsigned j = 0, i = 0; i < p.x.size(); ++i)
    if (i != p.side.k) p.x[i] = z[j++];
  return chi2At(p.side.settings, p.side.data, p.x);
}

// The least chi2 over the other quantities with quantity k at t, from where the covariance
// puts the valley floor (the best values shifted by C_jk / C_kk (t - best_k)).
double profileChi2(const Side& s, double t) {
  const size_t n = s.best.size();
  LocalProblem p{s, s.best};
  p.x[s.k] = t;
  std::vector<double> z, zlo, zhi, step;
  for (size_t j = 0; j < n; ++j) {
    if (j == s.k) continue;
    double start = s.best[j], width = std::max(std::abs(s.best[j]) * kFirstStepShare, kSmallestFirstStep);
    if (!s.covariance.empty()) {
      const double ckk = s.covariance[s.k][s.k];
      start += s.covariance[j][s.k] / ckk * (t - s.best[s.k]);
      // The conditional sigma of j with k held: the floor's width across.
      const double conditional = s.covariance[j][j] - s.covariance[j][s.k] * s.covariance[j][s.k] / ckk;
      if (conditional > 0) width = std::sqrt(conditional);
    }
    start = std::clamp(start, s.lo[j], s.hi[j]);
    width = std::min(width, (s.hi[j] - s.lo[j]) / 4);
    z.push_back(start);
    zlo.push_back(s.lo[j]);
    zhi.push_back(s.hi[j]);
    step.push_back(width);
  }
  if (z.empty()) return chi2At(s.settings, s.data, p.x);
  nlopt::opt opt(nlopt::LN_NELDERMEAD, static_cast<unsigned>(z.size()));
  opt.set_lower_bounds(zlo);
  opt.set_upper_bounds(zhi);
  opt.set_min_objective(localObjective, &p);
  opt.set_maxeval(kLocalEvaluations);
  opt.set_ftol_abs(kChi2Tolerance);
  opt.set_initial_step(step);
  const std::vector<double> start = z;
  double value = localObjective(0, z.data(), nullptr, &p);
  try {
    double found = value;
    opt.optimize(z, found);
    if (!(found < value)) z = start;
  } catch (const std::exception&) {
    z = start;  // a round-off stop: the start stands
  }
  localObjective(0, z.data(), nullptr, &p);  // p.x where the simplex ended
  // The valley floor is long and bent where the quantities trade off: the simplex stops
  // short of its least (the upper limit of A1 came out 52 after 150 evaluations, 60 after
  // 1000); the gradient descent with quantity k held (its bounds made to meet at t)
  // follows it further.
  std::vector<double> lo = s.lo, hi = s.hi;
  lo[s.k] = hi[s.k] = t;
  return settleFit(s.settings, s.data, p.x, chi2At(s.settings, s.data, p.x), lo, hi).chi2;
}

// chi2 above the fit's least (a lower value found is taken as 0).
double rise(const Side& s, double t) {
  const double value = profileChi2(s, t);
  s.progress.advance(++s.points);
  return std::max(0.0, value - s.chi2);
}

ProfileLimit limitOf(const Side& s, int direction) {
  const double best = s.best[s.k];
  const double bound = direction > 0 ? s.hi[s.k] : s.lo[s.k];
  ProfileLimit limit;
  if (std::abs(bound - best) <= 0) {
    limit = {bound, true, true};
    return limit;
  }
  double first = std::max(std::abs(best) * kFirstStepShare, kSmallestFirstStep);
  if (!s.covariance.empty()) first = std::sqrt(s.covariance[s.k][s.k]);
  double inner = best, innerRise = 0;  // chi2 within 1
  double outer = 0, outerRise = -1;    // chi2 beyond 1, once found
  double t = best + direction * first;
  int points = 0;
  for (; points < kLargestPoints; ++points) {
    t = direction > 0 ? std::min(t, bound) : std::max(t, bound);
    const double r = rise(s, t);
    if (r >= kRise) {
      outer = t, outerRise = r;
      break;
    }
    inner = t, innerRise = r;
    if (t == bound) return {bound, true, true};
    // sqrt of the rise grows linearly with the distance where chi2 is a parabola.
    const double growth = r > 0 ? std::min(kLargestGrowth, kOvershoot * std::sqrt(kRise / r)) : kLargestGrowth;
    t = best + (t - best) * growth;
  }
  if (outerRise < 0) return {inner, false, false};
  // Between the points either side of +1, on the square root of the rise.
  for (++points; points < kLargestPoints && std::abs(outer - inner) > kBracketTolerance * first; ++points) {
    const double a = std::sqrt(innerRise), b = std::sqrt(outerRise);
    const double mid = inner + (1 - a) / (b - a) * (outer - inner);
    const double r = rise(s, mid);
    if (r >= kRise) {
      outer = mid, outerRise = r;
    } else {
      inner = mid, innerRise = r;
    }
  }
  const double a = std::sqrt(innerRise), b = std::sqrt(outerRise);
  return {inner + (1 - a) / (b - a) * (outer - inner), true, false};
}

}  // namespace

std::vector<ProfileInterval> profileIntervals(const FitSettings& settings, const std::vector<Calibration>& data,
                                              const LawFit& fit) {
  std::vector<double> best(fit.constants.begin(), fit.constants.begin() + fit.fittedConstants), lo, hi;
  if (settings.fitVb) best.push_back(fit.Vb);
  fittedBounds(settings, lo, hi);
  FitSettings one = settings;
  one.threads = 1;
  one.progress = {};  // the profile's points are told, not each local fit's evaluations
  // The local fits on the approximate track formation (about 1e-3 um from the full one at a
  // fifth of its cost), the rise measured from its own chi2 at the best fit.
  one.base.sampledTimes = true;
  const double least = chi2At(one, data, best);
  std::vector<ProfileInterval> intervals(best.size());
  Progress progress(settings.progress, "profile", 0);
  std::atomic<long> points = 0;
  const int threads = settings.threads > 0 ? settings.threads : availableCores();
  runChunks(static_cast<int>(2 * best.size()), threads, [&](int chunk) {
    const size_t k = static_cast<size_t>(chunk / 2);
    const Side side{one, data, best, least, fit.covariance, lo, hi, k, progress, points};
    if (chunk % 2 == 0) {
      intervals[k].lower = limitOf(side, -1);
    } else {
      intervals[k].upper = limitOf(side, +1);
    }
  });
  progress.finish(points);
  return intervals;
}

}  // namespace korv
