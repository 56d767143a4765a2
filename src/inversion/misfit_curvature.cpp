// Standard uncertainties and correlation of two fitted quantities from the curvature of chi2.
#include "inversion/misfit_curvature.h"

#include <algorithm>
#include <cmath>

namespace korv {

CurvatureUncertainty curvatureUncertainty(const std::function<double(double, double)>& chi2, double x, double y,
                                          double hx, double hy, const double lo[2], const double hi[2]) {
  // Centre of the stencil: the minimum, or as near it as keeps every point in the box.
  const double cx = std::clamp(x, std::min(lo[0] + hx, hi[0]), std::max(hi[0] - hx, lo[0]));
  const double cy = std::clamp(y, std::min(lo[1] + hy, hi[1]), std::max(hi[1] - hy, lo[1]));
  const double f0 = chi2(cx, cy);
  const double hxx = (chi2(cx + hx, cy) - 2 * f0 + chi2(cx - hx, cy)) / (hx * hx);
  const double hyy = (chi2(cx, cy + hy) - 2 * f0 + chi2(cx, cy - hy)) / (hy * hy);
  const double hxy = (chi2(cx + hx, cy + hy) - chi2(cx + hx, cy - hy) - chi2(cx - hx, cy + hy) +
                      chi2(cx - hx, cy - hy)) / (4 * hx * hy);
  CurvatureUncertainty u;
  const double det = hxx * hyy - hxy * hxy;
  if (std::isfinite(det) && hxx > 0 && hyy > 0 && det > 0) {
    // Covariance = 2 H^-1: chi2 rises by 1 at one sigma.
    const double cxx = 2 * hyy / det, cyy = 2 * hxx / det, cxy = -2 * hxy / det;
    u.fromCurvature = true;
    u.sigma[0] = std::sqrt(cxx);
    u.sigma[1] = std::sqrt(cyy);
    u.correlation = std::clamp(cxy / (u.sigma[0] * u.sigma[1]), -1.0, 1.0);
    return u;
  }
  u.sigma[0] = hxx > 0 && std::isfinite(hxx) ? std::sqrt(2 / hxx) : hi[0] - lo[0];
  u.sigma[1] = hyy > 0 && std::isfinite(hyy) ? std::sqrt(2 / hyy) : hi[1] - lo[1];
  return u;
}

}  // namespace korv
