// From a measured track opening back to the particle: every (energy, angle) branch that
// reproduces the measurement, each refined and given its uncertainties.
#pragma once

#include <vector>

#include "inversion/forward_table.h"
#include "inversion/track_misfit.h"

namespace korv {

// A solution is kept when its chi2 is at most this (three standard deviations, for two axes).
constexpr double kAcceptedMisfit = 9;

struct Solution {
  double energy = 0;        // [MeV]
  double angle = 0;         // from the surface [deg]
  double energySigma = 0;   // 1 sigma [MeV]
  double angleSigma = 0;    // [deg]
  double correlation = 0;   // of energy and angle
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
// given the uncertainties of the corrected surrogate's curvature.
Inversion invertTrack(const Conditions& conditions, const Surrogate& surrogate, const Measurement& m);

}  // namespace korv
