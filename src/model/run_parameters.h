// The one record of a run's inputs and derived quantities.
#pragma once

#include <array>

#include "model/law_table.h"

namespace korv {

// Units: energy MeV, times h, lengths um, etch rates um/h, angles degrees or radians.
struct RunParameters {
  char detector = ' ';         // C or c: CR-39 with a chosen law; M: the second material, law M
  float energy = 0;            // alpha-particle energy on entering the detector [MeV]
  double etchTime = 0;         // etching time [h]
  double Vb = 0;               // bulk etch rate [um/h]
  double angleDeg = 0;         // incidence angle from the detector surface [deg]; 90 perpendicular
  double theta = 0;            // the same angle [rad]
  double removedLayer = 0;     // bulk layer removed by etching, Vb * etchTime [um]
  int lawNumber = 0;           // CR-39 law 1 to 5, kTableLaw for a table (0 when the law dialogue did not run)
  LawTablePointer lawTable;    // the rows of law kTableLaw (shared, never changed)
  char constantsChoice = ' ';  // M own constants, D defaults (blank when not asked)
  std::array<float, 6> A{};    // law constants A1..A5 in A[1]..A[5]; A[0] unused
  double particleRange = 0;    // range of the particle in the detector [um]
};

}  // namespace korv
