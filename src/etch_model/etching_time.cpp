// The etching-time integral along the particle's path, by 100 trapezoids.
#include "etch_model/etching_time.h"

#include <array>
#include <cmath>

#include "etch_model/etch_rate.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr int kIntervals = 100;

// The trapezoid sum; with kSpread it also finds the largest ratio of neighbouring node
// values, which does not touch the sum.
template <bool kSpread>
double trapezoidSum(const RunParameters& params, double R, double a, double b, double* spread) {
  std::array<double, kIntervals + 2> f{};  // integrand 1/V at nodes 1..101
  const double step = (b - a) / kIntervals;
  for (int i = 1; i <= kIntervals + 1; ++i) {
    // Each node from a, not by accumulation, so the nodes do not drift.
    const double x = (i - 1) * step + a;
    double r = R - x;
    if (r < 0) r = 0;  // beyond the end of the path V is 1
    f[i] = 1.0 / etchRateRatio(params, r);
  }
  double sum = 0;
  if constexpr (kSpread) *spread = 1;
  for (int j = 1; j <= kIntervals; ++j) {
    const double t = ((f[j + 1] + f[j]) / 2) * step;
    sum = t + sum;
    if constexpr (kSpread) {
      const double ratio = f[j + 1] > f[j] ? f[j + 1] / f[j] : f[j] / f[j + 1];
      if (!(ratio <= *spread)) *spread = ratio;  // a NaN ratio counts as unresolved
    }
  }
  if (!std::isfinite(sum)) throw RunError("the etching-time integral is not a finite number");
  return sum;
}

}  // namespace

double etchingTime(const RunParameters& params, double R, double a, double b) {
  return trapezoidSum<false>(params, R, a, b, nullptr);
}

double etchingTimeWithSpread(const RunParameters& params, double R, double b, double& spread) {
  return trapezoidSum<true>(params, R, 0, b, &spread);
}

}  // namespace korv
