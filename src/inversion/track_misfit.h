// A measured track opening and its misfit chi2 against the axes of the forward model.
#pragma once

#include <optional>

#include "inversion/forward_track.h"

namespace korv {

constexpr double kDefaultAxisSigma = 0.1;   // standard uncertainty of a measured axis [um]
constexpr double kDefaultDepthSigma = 0.2;  // of a measured depth [um]

// What a microscope gives for one track.
struct Measurement {
  double majorAxis = 0;              // [um]
  double minorAxis = 0;              // [um], when minorMeasured
  std::optional<double> depth;       // [um], when measured
  double sigmaMajor = kDefaultAxisSigma;
  double sigmaMinor = kDefaultAxisSigma;
  double sigmaDepth = kDefaultDepthSigma;
  // False where only the major axis was measured (a normal-incidence radius, a published
  // profile): chi2 then has no minor-axis term.
  bool minorMeasured = true;
};

// A value over its sigma outside these makes chi2 overflow or vanish in double precision
// (or carry no information): such a measurement is refused.
constexpr double kSmallestSignificance = 1e-6;
constexpr double kLargestSignificance = 1e9;

// Whether the chi2 of `value` measured with `sigma` can be computed.
inline bool misfitComputable(double value, double sigma) {
  const double ratio = value / sigma;
  return ratio >= kSmallestSignificance && ratio <= kLargestSignificance;
}

// The normalised residuals (model - measured) / sigma of what was measured: major, minor
// and depth, in that order. Returns the number of residuals written into r (1 to 3).
int normalisedResiduals(const Measurement& m, double major, double minor, double depth, double r[3]);

// The sum of the squared normalised residuals for model axes and depth [um].
double misfit(const Measurement& m, double major, double minor, double depth);

// The same for the forward model's axes; infinite for a track that did not develop.
double misfit(const Measurement& m, const TrackAxes& axes);

}  // namespace korv
