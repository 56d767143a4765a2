// The global search of a law's fit: local simplex runs from starts spread over the plausible
// values, screened on a few calibrations and finished on all, and the distinct minima found.
#include "inversion/law_fit_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <nlopt.hpp>

#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kSmallestScale = 0.01;  // of a value the optimiser divides by
// The least value of a logarithmic coordinate: this part of its bounds' span (a value at
// 0 stands for a term the law does without).
constexpr double kLogarithmicFloor = 1e-6;
constexpr double kInitialStep = 0.1;     // of the simplex, of each scaled value
// The full runs: the simplex stops when its chi2 values agree to this part (a value that the
// data only weakly hold ends at its bound, not a step before it) or its size is this small
// a part of the values; a simplex shrunk onto a valley floor starts afresh from its best
// point while that gains kRoundGain.
constexpr double kChi2RelativeTolerance = 1e-12;
constexpr double kFullChi2Tolerance = 0;
constexpr double kFullSizeTolerance = 1e-7;
constexpr int kFullRounds = 3;
constexpr double kRoundGain = 1e-3;
// The coarse runs only rank the valleys: a looser stop and a few hundred evaluations.
constexpr double kCoarseChi2Tolerance = 1e-2;
constexpr double kCoarseSizeTolerance = 1e-4;
constexpr int kCoarseEvaluations = 200;
constexpr int kCoarseRounds = 1;
// The coarse runs see about this many calibrations, a spread subset of larger sets.
constexpr size_t kCoarseCalibrations = 12;
// A coarse end is finished when its chi2 over all calibrations lies within this of the
// best coarse end's: a valley that may still hold a reported minimum.
constexpr double kFinishedChi2 = 4 * kOtherMinimumChi2;
// Two minima are one where every value agrees to this part of its size.
constexpr double kSameMinimum = 2e-3;

// A search of few values needs fewer starts: this many spread starts per value.
constexpr int kSpreadStartsPerValue = 8;

using Values = std::vector<double>;

// The k-th point (k >= 1) of the van der Corput sequence in base `base`, in (0, 1).
double radicalInverse(int k, int base) {
  double f = 1, value = 0;
  for (int i = k; i > 0; i /= base) {
    f /= base;
    value += f * (i % base);
  }
  return value;
}

// Halton points over the spread region: the same starts for the same region, any threads.
std::vector<Values> spreadStarts(const SearchSettings& s) {
  constexpr int kBases[] = {2, 3, 5, 7, 11, 13, 17};
  std::vector<Values> starts;
  if (s.spreadLo.empty()) return starts;
  const int count = std::min(s.spreadStarts, kSpreadStartsPerValue * static_cast<int>(s.start.size()));
  for (int k = 1; k <= count; ++k) {
    Values x(s.spreadLo.size());
    for (size_t d = 0; d < x.size(); ++d) {
      const double u = radicalInverse(k, kBases[d % std::size(kBases)]);
      const double lo = s.spreadLo[d], hi = s.spreadHi[d];
      x[d] = std::clamp(s.logarithmic[d] ? lo * std::pow(hi / lo, u) : lo + u * (hi - lo), s.lo[d], s.hi[d]);
    }
    starts.push_back(std::move(x));
  }
  return starts;
}

// A spread subset of the calibrations for the coarse runs: every stride-th one, the
// offset turning within each stride so that a set ordered by condition keeps each of them.
std::vector<size_t> coarseCalibrations(size_t count) {
  std::vector<size_t> subset;
  if (count < 2 * kCoarseCalibrations) return subset;  // all of them: as cheap as it gets
  const size_t stride = count / kCoarseCalibrations;
  for (size_t i = 0; i < kCoarseCalibrations; ++i) subset.push_back(i * stride + i % stride);
  return subset;
}

// What the optimisers see of each value: its logarithm where it is positive by nature
// (the constants trade off along curves such as A1 A5 = const near y = 0, which the
// logarithms make straight), else the value divided by its starting size, so that steps
// of the same size mean alike in each.
struct Coordinates {
  std::vector<bool> logarithmic;
  Values scale;
  Values lo, hi;    // of the values
  Values zlo, zhi;  // the bounds as the optimisers see them: a value there is its bound
                    // itself (exp(log(x)) may differ from x in its last bit)

  double raw(size_t k, double x) const { return logarithmic[k] ? std::log(x) : x / scale[k]; }
  double toOptimiser(size_t k, double x) const {
    return x <= lo[k] ? zlo[k] : x >= hi[k] ? zhi[k] : std::clamp(raw(k, x), zlo[k], zhi[k]);
  }
  double toValue(size_t k, double z) const { return logarithmic[k] ? std::exp(z) : z * scale[k]; }
  Values values(const Values& z) const {
    Values x(z.size());
    for (size_t k = 0; k < z.size(); ++k) {
      x[k] = z[k] <= zlo[k] ? lo[k] : z[k] >= zhi[k] ? hi[k] : std::clamp(toValue(k, z[k]), lo[k], hi[k]);
    }
    return x;
  }
};

Coordinates coordinatesOf(const SearchSettings& s, const Values& start) {
  Coordinates c;
  c.lo = s.lo, c.hi = s.hi;
  for (size_t k = 0; k < start.size(); ++k) {
    c.logarithmic.push_back(k < s.logarithmic.size() && s.logarithmic[k]);
    c.scale.push_back(std::max(std::abs(start[k]), kSmallestScale));
    const double floor = c.logarithmic[k] ? kLogarithmicFloor * (s.hi[k] - s.lo[k]) : s.lo[k];
    c.zlo.push_back(c.raw(k, std::max(s.lo[k], floor)));
    c.zhi.push_back(c.raw(k, s.hi[k]));
  }
  return c;
}

struct LocalRun {
  const Misfit& misfit;
  const std::vector<size_t>& tracks;
  int threads = 1;
  Coordinates coordinates;
  FoundMinimum best{{}, std::numeric_limits<double>::infinity()};
};

// A misfit that is not a number ranks last (and keeps the comparisons an order).
double ranked(double chi2) { return std::isnan(chi2) ? std::numeric_limits<double>::infinity() : chi2; }

double misfitAt(LocalRun& run, const Values& z, int threads) {
  return ranked(run.misfit(run.coordinates.values(z), run.tracks, threads));
}

void keepBest(LocalRun& run, const Values& z, double chi2) {
  if (!(chi2 < run.best.chi2)) return;
  run.best.chi2 = chi2;
  run.best.x = run.coordinates.values(z);
}

double simplexObjective(unsigned n, const double* z, double*, void* data) {
  LocalRun& run = *static_cast<LocalRun*>(data);
  const Values at(z, z + n);
  const double chi2 = misfitAt(run, at, run.threads);
  keepBest(run, at, chi2);
  return chi2;
}

struct RunLimits {
  double chi2Tolerance, sizeTolerance;
  int evaluations, rounds;
};

// One NLopt optimiser from z, its round-off stops and general failures taken as an end
// (out of memory is not caught); z is left at the best values met.
void optimiseFrom(nlopt::opt& opt, LocalRun& run, Values& z) {
  double value = 0;
  try {
    opt.optimize(z, value);
  } catch (const std::runtime_error&) {
    // nlopt::roundoff_limited and NLopt's general failure: an end like any other.
  }
  for (size_t k = 0; k < z.size(); ++k) z[k] = run.coordinates.toOptimiser(k, run.best.x[k]);
}

// Nelder-Mead, bounded and derivative-free, from `start`, started afresh from its best
// point while that gains. The axes move in small steps with the constants (the etched
// length moves on its 0.001 um grid), which roughens chi2 near the minimum: quadratic
// models and differences take that roughness for curvature and stop in the long valleys
// where the constants trade off (BOBYQA stopped at chi2 40 against 0.14, a descent on
// differences at 0.09 against 0.03); the simplex only compares values and slides along them.
FoundMinimum localRun(const SearchSettings& s, const Misfit& misfit, const std::vector<size_t>& tracks, int threads,
                      const Values& start, const RunLimits& limits) {
  const size_t n = start.size();
  LocalRun run{misfit, tracks, threads, coordinatesOf(s, start)};
  Values z(n);
  for (size_t k = 0; k < n; ++k) z[k] = run.coordinates.toOptimiser(k, start[k]);
  run.best = {run.coordinates.values(z), misfitAt(run, z, threads)};  // the end if nothing is lower
  nlopt::opt simplex(nlopt::LN_NELDERMEAD, static_cast<unsigned>(n));
  simplex.set_lower_bounds(run.coordinates.zlo);
  simplex.set_upper_bounds(run.coordinates.zhi);
  simplex.set_min_objective(simplexObjective, &run);
  simplex.set_maxeval(limits.evaluations);
  simplex.set_ftol_abs(limits.chi2Tolerance);
  simplex.set_ftol_rel(kChi2RelativeTolerance);
  simplex.set_xtol_rel(limits.sizeTolerance);
  for (int round = 0; round < limits.rounds; ++round) {
    const double before = run.best.chi2;
    simplex.set_initial_step(kInitialStep);
    optimiseFrom(simplex, run, z);
    if (!(run.best.chi2 < before - kRoundGain)) break;
  }
  return run.best;
}

// Local runs from each of `starts`, at once on the threads: each run on threads / runs of
// them (at least one), so that the result of each is the same for any thread count.
std::vector<FoundMinimum> localRuns(const SearchSettings& s, const Misfit& misfit, const std::vector<size_t>& tracks,
                                    const std::vector<Values>& starts, const RunLimits& limits) {
  std::vector<FoundMinimum> ends(starts.size());
  const int runs = static_cast<int>(starts.size());
  const int perRun = std::max(1, s.threads / std::max(1, runs));
  runChunks(runs, std::min(s.threads, runs), [&](int k) {
    ends[static_cast<size_t>(k)] = localRun(s, misfit, tracks, perRun, starts[static_cast<size_t>(k)], limits);
  });
  return ends;
}

// The indices of `values` by increasing value, ties in order.
std::vector<size_t> ranking(const std::vector<double>& values) {
  std::vector<size_t> order(values.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  return order;
}

// The starts of the coarse runs: the given start and the search's own, then the spread
// starts of least chi2.
std::vector<Values> screenedStarts(const SearchSettings& s, const Misfit& misfit) {
  std::vector<Values> starts = {s.start};
  const std::vector<Values> spread = spreadStarts(s);
  if (spread.empty()) return starts;
  for (const Values& own : s.ownStarts) {
    if (own != s.start) starts.push_back(own);
  }
  std::vector<double> chi2(spread.size());
  const int perStart = std::max(1, s.threads / std::max<int>(1, static_cast<int>(spread.size())));
  runChunks(static_cast<int>(spread.size()), s.threads,
            [&](int k) { chi2[static_cast<size_t>(k)] = ranked(misfit(spread[static_cast<size_t>(k)], {}, perStart)); });
  const size_t runs = starts.size() + static_cast<size_t>(std::min(s.screenedRuns, static_cast<int>(s.start.size()) + 1));
  for (size_t k : ranking(chi2)) {
    if (starts.size() >= runs) break;
    starts.push_back(spread[k]);
  }
  return starts;
}

bool sameMinimum(const Values& a, const Values& b, const Values& lo, const Values& hi) {
  for (size_t k = 0; k < a.size(); ++k) {
    const double size = std::max({std::abs(a[k]), std::abs(b[k]), kSmallestScale * std::abs(hi[k] - lo[k])});
    if (std::abs(a[k] - b[k]) > kSameMinimum * size) return false;
  }
  return true;
}

}  // namespace

std::vector<FoundMinimum> distinctMinima(std::vector<FoundMinimum> found, const std::vector<double>& lo,
                                         const std::vector<double>& hi) {
  std::stable_sort(found.begin(), found.end(), [](const FoundMinimum& a, const FoundMinimum& b) { return a.chi2 < b.chi2; });
  std::vector<FoundMinimum> distinct;
  for (FoundMinimum& m : found) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                  [&](const FoundMinimum& d) { return sameMinimum(d.x, m.x, lo, hi); });
    if (!seen) distinct.push_back(std::move(m));
  }
  return distinct;
}

SearchResult searchMinima(const SearchSettings& s, const Misfit& misfit) {
  const std::vector<size_t> subset = coarseCalibrations(s.calibrations);
  const std::vector<Values> starts = screenedStarts(s, misfit);
  SearchResult result;
  // Coarse runs on the subset rank the valleys; their ends, judged on every calibration,
  // start the full runs.
  std::vector<Values> finishing;
  if (starts.size() == 1) {
    finishing = starts;
  } else {
    const RunLimits coarse{kCoarseChi2Tolerance, kCoarseSizeTolerance, kCoarseEvaluations, kCoarseRounds};
    const std::vector<FoundMinimum> ends = localRuns(s, misfit, subset, starts, coarse);
    result.localRuns += static_cast<int>(ends.size());
    std::vector<FoundMinimum> judged(ends.size());
    const int perEnd = std::max(1, s.threads / static_cast<int>(ends.size()));
    runChunks(static_cast<int>(ends.size()), s.threads, [&](int k) {
      const FoundMinimum& e = ends[static_cast<size_t>(k)];
      judged[static_cast<size_t>(k)] = {e.x, subset.empty() ? e.chi2 : ranked(misfit(e.x, {}, perEnd))};
    });
    const std::vector<FoundMinimum> valleys = distinctMinima(judged, s.lo, s.hi);
    for (const FoundMinimum& v : valleys) {
      if (static_cast<int>(finishing.size()) >= s.finishedRuns || v.chi2 > valleys.front().chi2 + kFinishedChi2) break;
      finishing.push_back(v.x);
    }
  }
  const RunLimits full{kFullChi2Tolerance, kFullSizeTolerance, s.maxEvaluations, kFullRounds};
  std::vector<FoundMinimum> minima = localRuns(s, misfit, {}, finishing, full);
  result.localRuns += static_cast<int>(minima.size());
  result.minima = distinctMinima(std::move(minima), s.lo, s.hi);
  return result;
}

void spreadRegion(int law, bool fitConstants, double meanVb, SearchSettings& s) {
  s.spreadLo.clear(), s.spreadHi.clear(), s.logarithmic.clear();
  if (fitConstants && law == 1) {
    // Amplitudes of 1 to 60 and decay lengths of a third of a micron to hundreds of microns
    // (V = (A1 e^-A3 y + A2 e^-A4 y)(1 - e^-A5 y) + 1), each on a logarithmic scale.
    s.spreadLo = {1, 0.3, 0.03, 0.003, 0.05};
    s.spreadHi = {60, 20, 3, 0.3, 5};
    s.logarithmic.assign(5, true);
  } else if (fitConstants && law == 2) {
    // V = e^(A4 - A1 y) + 1 - e^(A3 - A2 y) + e^A3 - e^A4: rates logarithmic, exponents linear.
    s.spreadLo = {0.01, 0.1, -1, -1};
    s.spreadHi = {2, 5, 3, 3};
    s.logarithmic = {true, true, false, false};
  }
  if (meanVb > 0) {
    s.spreadLo.push_back(meanVb / 2);
    s.spreadHi.push_back(meanVb * 2);
    s.logarithmic.push_back(true);
  }
}

}  // namespace korv
