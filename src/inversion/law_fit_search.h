// The global search of a law's fit: local simplex runs from starts spread over the plausible
// values, screened on a few calibrations and finished on all, and the distinct minima found.
#pragma once

#include <functional>
#include <vector>

namespace korv {

// Minima within this of the best chi2 are reported beside it (about 2 sigma in one
// quantity of the fit).
constexpr double kOtherMinimumChi2 = 4;

// chi2 of the fitted values x (the constants, the bulk rate last when fitted) over the
// calibrations `tracks` (indices; empty: every calibration), its forward runs on `threads`
// threads. Values the law cannot etch with give a large misfit, never an exception.
using Misfit = std::function<double(const std::vector<double>& x, const std::vector<size_t>& tracks, int threads)>;

struct SearchSettings {
  std::vector<double> start;   // the user's start (or the law's defaults), inside the bounds
  // Further starts of the search's own (the law's defaults beside a user's start), searched
  // as the start is when the spread region is given.
  std::vector<std::vector<double>> ownStarts;
  std::vector<double> lo, hi;  // bounds of the values
  // Where the spread starts lie (inside the bounds), each value on a logarithmic scale
  // where `logarithmic` says so (and searched as its logarithm); empty: the start alone.
  std::vector<double> spreadLo, spreadHi;
  std::vector<bool> logarithmic;
  int spreadStarts = 24;   // low-discrepancy starts beside the start, at most 8 per value
  int screenedRuns = 4;    // coarse local runs from the best spread starts, at most one
                           // more than the values, beside those from the start and own starts
  int finishedRuns = 2;    // full local runs at most, from the best coarse ends
  size_t calibrations = 0; // how many calibrations the misfit sees
  int maxEvaluations = 3000;  // of each full local run
  int threads = 1;
};

struct FoundMinimum {
  std::vector<double> x;
  double chi2 = 0;  // over every calibration
};

struct SearchResult {
  std::vector<FoundMinimum> minima;  // distinct ends of the full runs, by chi2 (best first)
  int localRuns = 0;                 // coarse and full local runs
};

SearchResult searchMinima(const SearchSettings& settings, const Misfit& misfit);

// The minima of `found` (by chi2) that are distinct: two are one where every value agrees
// within kSameMinimum of its own size (or of the bounds' span for a value near 0); the best
// of each group is kept.
std::vector<FoundMinimum> distinctMinima(std::vector<FoundMinimum> found, const std::vector<double>& lo,
                                         const std::vector<double>& hi);

// The spread region of law 1's or law 2's constants and of a bulk rate fitted about `meanVb`
// [um/h] (0: not fitted), as SearchSettings takes it.
void spreadRegion(int law, bool fitConstants, double meanVb, SearchSettings& settings);

}  // namespace korv
