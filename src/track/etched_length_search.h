// How far the etchant gets along the path within the etching time, on the 0.001 um grid.
#pragma once

#include <cstdint>

#include "driver/run_parameters.h"

namespace korv {

struct EtchedLengthSearch {
  double etchedLength = 0;     // last grid point reached, or the whole range [um]
  bool overEtched = false;     // the etchant reached the end of the range
  std::int64_t integrals = 0;  // etching-time integrals evaluated
  bool walked = false;         // the fast search handed over to the step-by-step walk
};

// The walk itself: from 0 in steps of 0.001 um (accumulated in double), one etching-time
// integral per grid point, until the range is reached or the time, rounded to single
// precision, is at least `etchTime` [h]; the result is the grid point before.
EtchedLengthSearch walkEtchedLength(const RunParameters& params, double etchTime);

// The same grid point as walkEtchedLength with a few dozen integrals instead of one per
// grid point (see the argument in the source); it walks where that argument does not hold.
EtchedLengthSearch searchEtchedLength(const RunParameters& params, double etchTime);

// dint3(params, R, 0, b) together with the largest ratio between neighbouring node values
// of the integrand 1/V; the integral is bit for bit that of dint3.
double dint3WithSpread(const RunParameters& params, double R, double b, double& spread);

}  // namespace korv
