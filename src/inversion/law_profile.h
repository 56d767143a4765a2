// Intervals of the fitted quantities from the profile of chi2: for each, the values where
// the least chi2 over the others rises by 1 above the fit's. Where quantities trade off
// strongly, or chi2 is far from a parabola, these differ from the fit's +- sigma.
#pragma once

#include <vector>

#include "inversion/law_fit.h"
#include "io/progress.h"

namespace korv {

struct ProfileLimit {
  double value = 0;
  bool determined = false;  // false: chi2 did not reach +1 within the points allowed
  bool atBound = false;     // chi2 stays within 1 of its least up to the bound: one-sided
};

struct ProfileInterval {
  ProfileLimit lower, upper;
};

// One interval per fitted quantity of `fit` (its constants, then Vb with fitVb), the sides
// shared out over settings.threads (0: all cores); each profile point a local Nelder-Mead
// over the other quantities from where the covariance predicts the valley floor, ended by
// the fit's settling steps. The same for any thread count. settings.progress hears of the
// profile points (stage "profile", no whole known).
std::vector<ProfileInterval> profileIntervals(const FitSettings& settings, const std::vector<Calibration>& data,
                                              const LawFit& fit);

}  // namespace korv
