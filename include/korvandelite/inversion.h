// Korvandelite's C++ entry points for the inversion: from measured openings back to the
// particle's energy and angle, and the forward model it compares them with.
#pragma once

#include "inversion/forward_table.h"
#include "inversion/forward_track.h"
#include "inversion/track_inversion.h"
#include "inversion/track_misfit.h"

namespace korv {

// Where an inversion searches: energies [MeV] and angles from the surface [deg].
struct SearchRegion {
  double energyLow = 1, energyHigh = 8;
  double angleLow = 10, angleHigh = 90;
};

// Inverts one measurement under `conditions`: builds the forward table over `region`
// (0.1 MeV by 1 degree, on `threads` cores, 0 all) and returns every branch that fits.
// Bad conditions throw RunError.
Inversion invertMeasurement(const Conditions& conditions, const Measurement& measurement,
                            const SearchRegion& region = {}, int threads = 0);

}  // namespace korv
