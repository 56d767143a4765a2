// Intervals of one of two fitted quantities from the profile of chi2: chi2 minimised over the
// other quantity, followed out from the minimum until it has risen by a given amount.
#pragma once

#include <functional>

namespace korv {

constexpr double kOneSigmaRise = 1;  // of chi2 at the 68 percent bounds of one quantity

struct ProfileInterval {
  double lower = 0, upper = 0;
  // The bound is the domain's end: chi2 had not risen enough there (one-sided on that side).
  bool lowerAtEnd = false, upperAtEnd = false;
};

// The interval of quantity `k` (0 or 1) where the profile of `chi2` stays within `rise` of
// `minimum`, walking out from `at` within [lo, hi]. `cell` gives the scale of each quantity
// (the step of the table the chi2 comes from): the walk starts with a tenth of it and the
// other quantity is followed within a few cells of where the last step left it, so a valley
// that runs obliquely through both is followed to its end.
ProfileInterval profileInterval(const std::function<double(double, double)>& chi2, const double at[2], double minimum,
                                int k, double rise, const double lo[2], const double hi[2], const double cell[2]);

}  // namespace korv
