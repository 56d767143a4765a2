// From a measured track opening back to the particle: every (energy, angle) branch that
// reproduces the measurement, each refined and given its uncertainties.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "inversion/forward_table.h"
#include "inversion/misfit_profile.h"
#include "inversion/track_misfit.h"

namespace korv {

// A solution is kept when its chi2 is at most this (three standard deviations, for two axes).
constexpr double kAcceptedMisfit = 9;

constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

struct Solution {
  double energy = 0;        // [MeV]
  double angle = 0;         // from the surface [deg]
  // 1 sigma [MeV], [deg] and the correlation of energy and angle, from the curvature of chi2
  // at an inner minimum where it is positive definite, else the half width of the profile
  // interval; kNotGiven where neither gives one (an interval that runs to the region's end).
  double energySigma = kNotGiven;
  double angleSigma = kNotGiven;
  double correlation = kNotGiven;
  // The 68 percent intervals from the profile of chi2 (where it has risen by 1), clipped at
  // the search region's ends.
  ProfileInterval energyBounds;
  ProfileInterval angleBounds;
  bool atBound = false;     // at an end of the search region other than 90 degrees
  std::vector<std::string> notes;  // what the reader of the numbers must know
  TrackAxes model;          // the forward model at the solution
  double chi2 = 0;          // of the forward model at the solution
};

struct Inversion {
  std::vector<Solution> solutions;  // branches by increasing energy; empty: nothing fits
  Solution nearest;                 // the least chi2 found when nothing fits (no sigmas)
};

// Inverts one measurement with the table of its etching conditions over the search region
// (the table's extent). The candidates are the connected regions of table cells whose
// interpolated opening comes within 5 sigma of the measurement, one start per local
// minimum of the surrogate's chi2 in a region; each is refined with NLopt on the
// surrogate, corrected by the forward model at the refined point until the two agree, and
// given the uncertainties of the corrected surrogate's curvature and profile. The forward
// model here is the approximate track formation (within about 1e-3 um of the full one).
Inversion invertTrack(const Conditions& conditions, const Surrogate& surrogate, const Measurement& m);

}  // namespace korv
