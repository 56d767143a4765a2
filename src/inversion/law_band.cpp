// V(y) of a fitted law with its 1 sigma band, propagated through the covariance of the
// fitted constants.
#include "inversion/law_band.h"

#include <algorithm>
#include <cmath>

#include "etch_model/etch_rate.h"
#include "model/run_parameters.h"

namespace korv {
namespace {

// Steps of dV/dA: of each constant, and at least this [the constant's unit].
constexpr float kLawStep = 1e-3f, kSmallestLawStep = 1e-5f;

}  // namespace

double lawValue(int law, const std::vector<float>& constants, double y) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = law;
  p.constantsChoice = 'M';
  for (size_t i = 0; i < constants.size() && i < 5; ++i) p.A[i + 1] = constants[i];
  return etchRateRatio(p, y);
}

LawPoint lawPoint(int law, const LawFit& fit, double y) {
  LawPoint point{y, lawValue(law, fit.constants, y), 0};
  const size_t n = static_cast<size_t>(fit.fittedConstants);
  if (n == 0 || fit.covariance.size() < n) return point;
  // dV/dA by central differences; the constants are single precision, so the step is wide
  // against their rounding.
  std::vector<double> gradient(n);
  for (size_t k = 0; k < n; ++k) {
    const float a = fit.constants[k];
    const float h = std::max(kLawStep * std::abs(a), kSmallestLawStep);
    std::vector<float> up = fit.constants, down = fit.constants;
    up[k] = a + h;
    down[k] = a - h;
    gradient[k] = (lawValue(law, up, y) - lawValue(law, down, y)) / (static_cast<double>(up[k]) - down[k]);
  }
  double variance = 0;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) variance += gradient[a] * fit.covariance[a][b] * gradient[b];
  point.sigma = std::sqrt(std::max(variance, 0.0));
  return point;
}

}  // namespace korv
