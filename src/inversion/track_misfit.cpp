// A measured track opening and its misfit chi2 against the axes of the forward model.
#include "inversion/track_misfit.h"

#include <limits>

namespace korv {

int normalisedResiduals(const Measurement& m, double major, double minor, double depth, double r[3]) {
  int n = 0;
  r[n++] = (major - m.majorAxis) / m.sigmaMajor;
  if (m.minorMeasured) r[n++] = (minor - m.minorAxis) / m.sigmaMinor;
  if (m.depth) r[n++] = (depth - *m.depth) / m.sigmaDepth;
  return n;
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
