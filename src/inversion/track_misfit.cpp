// A measured track opening and its misfit chi2 against the axes of the forward model.
#include "inversion/track_misfit.h"

#include <limits>

namespace korv {

int normalisedResiduals(const Measurement& m, double major, double minor, double depth, double r[3]) {
  r[0] = (major - m.majorAxis) / m.sigmaMajor;
  r[1] = (minor - m.minorAxis) / m.sigmaMinor;
  if (!m.depth) return 2;
  r[2] = (depth - *m.depth) / m.sigmaDepth;
  return 3;
}

double misfit(const Measurement& m, double major, double minor, double depth) {
  double r[3];
  const int n = normalisedResiduals(m, major, minor, depth, r);
  double chi2 = 0;
  for (int i = 0; i < n; ++i) chi2 += r[i] * r[i];
  return chi2;
}

double misfit(const Measurement& m, const TrackAxes& axes) {
  if (!axes.developed) return std::numeric_limits<double>::infinity();
  return misfit(m, axes.majorAxis, axes.minorAxis, axes.depth);
}

}  // namespace korv
