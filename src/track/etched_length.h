// How far the etchant gets along the path within the etching time, on the 0.001 um grid.
#pragma once

#include <cstdint>

#include "model/run_parameters.h"

namespace korv {

struct EtchedLengthSearch {
  double etchedLength = 0;     // last grid point reached, or the whole range [um]
  bool overEtched = false;     // the etchant reached the end of the range
  std::int64_t integrals = 0;  // etching-time integrals evaluated
  bool walked = false;         // the fast search handed over to the step-by-step walk
};

// How far the etchant gets within `etchTime` [h]: the path is walked from 0 in steps of
// 0.001 um (accumulated in double), one etching-time integral per grid point, until the
// range is reached or the time, rounded to single precision, is at least `etchTime`; the
// result is the grid point before.
//
// The reference is that walk itself.
EtchedLengthSearch etchedLengthReference(const RunParameters& params, double etchTime);

// The same grid point as the walk with a few dozen integrals instead of one per grid point
// (see the argument in the source); it walks where that argument does not hold.
EtchedLengthSearch etchedLength(const RunParameters& params, double etchTime);

// The crossing the search finds, taken without its checks and without the walk where they
// fail: the walk's stop wherever the times rise, a nearby grid point where the law is not
// resolved. For the approximate runs of searches that rank parameter sets.
EtchedLengthSearch etchedLengthCrossing(const RunParameters& params, double etchTime);

}  // namespace korv
