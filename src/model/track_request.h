// One track asked for: what every front end fills (the dialogue from its answers, the
// commands from their options, Python from its keywords, the inversion from its table).
#pragma once

#include <array>

#include "model/run_parameters.h"
#include "model/run_scope.h"

namespace korv {

// Units: energy MeV, times h, etch rates um/h, angle degrees from the detector surface.
struct TrackRequest {
  char detector = 'C';        // C or c: CR-39 with lawNumber; M: the second material, law M
  float energy = 0;           // alpha-particle energy on entering the detector [MeV]
  double etchTime = 0;        // etching time [h]
  double Vb = 0;              // bulk etch rate [um/h]
  double angleDeg = 0;        // incidence angle from the detector surface [deg]; 90 perpendicular
  int lawNumber = 0;          // CR-39 law 1 to 5, kTableLaw for a table (0 for the second material)
  LawTablePointer lawTable;   // the rows of law kTableLaw
  char constantsChoice = ' ';  // M own constants, D defaults (blank for the second material)
  std::array<float, 6> A{};   // the law's constants A1..A5 in A[1]..A[5], as the law dialogue leaves them
  // The answers track formation asks for on its way (see track/track_questions.h).
  int planes = 0;             // horizontal planes of the wall points, at least 2
  int points = 0;             // points per plane, at least 2
  float fineness = 0;         // 1 very fine, 2 medium, 3 coarse; any other value: the finest
  RunScope scope;             // what the run produces besides its results
};

// The run parameters of `request`, with the removed layer Vb * etchTime [um] and the angle
// in radians derived.
RunParameters runParametersOf(const TrackRequest& request);

}  // namespace korv
