// What an exposure's histories give: the calibration factor with its standard error, in
// total and by nuclide and origin, the counted fraction, the expected tracks and the spectra.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exposure/exposure_histories.h"

namespace korv {

struct Estimate {
  double value = 0;
  double sigma = 0;  // Monte Carlo standard error
};

// One bin of a spectrum: expected alphas (reaching the face) and tracks (counted) per cm2
// for the exposure given.
struct SpectrumBin {
  std::string nuclide;
  const char* quantity;  // "energy_MeV", "angle_deg", "major_axis_um", "minor_axis_um"
  double low = 0, high = 0;
  bool hasReached = true;  // the axes exist only for counted tracks
  Estimate reached, counted;
};

struct ExposureSummary {
  const char* unit;             // of the calibration factor
  Estimate factor;
  std::vector<std::pair<std::string, Estimate>> byNuclide;  // in the order of the sources
  std::vector<std::pair<std::string, Estimate>> byOrigin;
  Estimate countedFraction;     // of the alphas reaching the face
  Estimate expectedPerCm2;      // tracks per cm2 of the exposure given
  Estimate expected;            // tracks on the whole face
  std::vector<double> countedBySource;  // expected tracks on the face by source
  std::vector<double> reachedBySource;  // expected alphas reaching the face by source
  std::vector<SpectrumBin> spectra;
};

ExposureSummary summarise(const ExposureSetup& setup, const ExposureTally& tally);

}  // namespace korv
