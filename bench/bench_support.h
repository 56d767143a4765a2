// Inputs shared by the benchmarks: the README's run and a synthetic track wall.
#pragma once

#include <cmath>

#include "model/constants.h"
#include "model/run_parameters.h"

namespace korv::bench {

// CR-39, law 1 with its defaults, Vb 1.2 um/h, the range of a 5 MeV alpha particle.
inline RunParameters typicalLaw() {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = 1;
  p.constantsChoice = 'D';
  p.Vb = 1.2;
  p.particleRange = 29.146;  // [um]
  return p;
}

constexpr double kTypicalEtchTime = 7;  // [h]

}  // namespace korv::bench
